// The manifest's signature: a detached minisign signature in delta-manifest.json.minisig beside
// the manifest, made with the release key. The manifest's digests decide what apply installs, so
// a build that carries keys decodes no manifest whose bytes one of those keys has not signed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

inline constexpr std::string_view MANIFEST_SIGNATURE_FILE_NAME = "delta-manifest.json.minisig";

// The largest signature file read, inclusive: minisign writes a few hundred bytes, the rest is
// room for the comments.
inline constexpr std::uint64_t MAX_MANIFEST_SIGNATURE_BYTES = 16384;

// A minisign key id as the key and signature files store it (a little-endian 64-bit number).
using SigningKeyId = std::array<std::uint8_t, 8>;

// A trusted minisign public key: its id and its Ed25519 key.
struct ManifestPublicKey {
    SigningKeyId id{};
    std::array<std::uint8_t, 32> key{};
};

// The id as minisign shows it, upper-case hexadecimal digits of the little-endian number, always
// all 16 of them (minisign drops leading zeros).
[[nodiscard]] std::string key_id_text(const SigningKeyId& id);

// Succeeds when `signature_file` is a minisign signature of exactly the bytes of `manifest` by the
// key of `trusted_keys` that its key id names: the signature over the manifest's BLAKE2b-512
// digest (algorithm "ED"; the legacy "Ed" over the raw bytes is refused) and the global signature
// over that signature and the trusted comment. Fails with "decode delta manifest signature: {fault}
// at line {n}", "delta manifest is signed by an unknown key: {key id}", "delta manifest signature
// mismatch: {key id}", or "initialise libsodium: sodium_init failed" (libsodium is started here,
// once per process).
[[nodiscard]] Result<void> verify_manifest_signature(ByteView manifest, ByteView signature_file,
                                                     std::span<const ManifestPublicKey> trusted_keys);

}  // namespace pelk

// Minisign signatures made in the tests, with libsodium's Ed25519 and BLAKE2b: keys of the tests'
// own, and signature files built in parts so that a test can change one part before the text is
// written.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "manifest/manifest_signature.h"

namespace pelk::test {

using Ed25519Signature = std::array<std::uint8_t, crypto_sign_BYTES>;

struct SigningKey {
    ManifestPublicKey public_key;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
};

// The id as the files store it, from the number that minisign shows.
[[nodiscard]] SigningKeyId key_id(std::uint64_t number);

// A new random key pair with the given id.
[[nodiscard]] SigningKey make_signing_key(std::uint64_t id);

// The key pair of an unencrypted minisign secret key file (minisign -G -W), such as the tests'
// TEST-ONLY key; a default key, with a test failure, when the file is not one.
[[nodiscard]] SigningKey read_unencrypted_minisign_key(const std::string& path);

// The parts of a minisign signature file.
struct MinisignParts {
    std::string untrusted_comment = "untrusted comment: signature from minisign secret key";  // the whole line 1
    std::array<std::uint8_t, 2> algorithm{};
    SigningKeyId key_id{};
    Ed25519Signature signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    Ed25519Signature global_signature{};
};

// Signs `file` as minisign does: algorithm "ED" over its BLAKE2b-512 digest, or with `legacy` the
// algorithm "Ed" over the raw bytes; then the global signature over the signature and the comment.
[[nodiscard]] MinisignParts sign_file(const SigningKey& key, ByteView file, bool legacy = false,
                                      std::string trusted_comment = "timestamp:1700000000\tfile:delta-manifest.json");

// The global signature made again after `parts.signature` or the comment was changed.
void sign_global(const SigningKey& key, MinisignParts& parts);

// Standard padded base64.
[[nodiscard]] std::string base64(ByteView bytes);

// The four lines, each ended by `line_end`.
[[nodiscard]] std::string signature_text(const MinisignParts& parts, std::string_view line_end = "\n");

}  // namespace pelk::test

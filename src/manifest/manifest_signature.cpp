// A minisign signature file has four lines: an untrusted comment, the signature (algorithm, key
// id, Ed25519 signature), a trusted comment, and the global signature over the signature and the
// trusted comment's text. The cryptography is libsodium's; this file only takes the format apart.
#include "manifest/manifest_signature.h"

#include <sodium.h>

#include <algorithm>
#include <optional>

#include "common/format.h"
#include "manifest/manifest_messages.h"

namespace pelk {
namespace {

constexpr std::string_view UNTRUSTED_COMMENT = "untrusted comment: ";
constexpr std::string_view TRUSTED_COMMENT = "trusted comment: ";

// "ED": Ed25519 over the BLAKE2b-512 digest of the signed file.
constexpr std::array<std::uint8_t, 2> PREHASHED_ED25519 = {0x45, 0x44};

using Ed25519Signature = std::array<std::uint8_t, crypto_sign_BYTES>;

// Line 2 decoded: the algorithm, the key id and the signature.
constexpr std::size_t SIGNATURE_LINE_BYTES = PREHASHED_ED25519.size() + sizeof(SigningKeyId) + crypto_sign_BYTES;

struct MinisignSignature {
    SigningKeyId key_id{};
    Ed25519Signature signature{};
    std::string_view trusted_comment;  // the text after "trusted comment: "
    Ed25519Signature global_signature{};
};

[[nodiscard]] std::string fault_at(std::string_view fault, int line) {
    return format(manifest_messages::DECODE_SIGNATURE, fault, line);
}

// The next line of `rest` without its LF or CRLF, and `rest` moved past it; none when `rest` is
// used up. A CR not followed by LF stays part of the line.
[[nodiscard]] std::optional<std::string_view> take_line(std::string_view& rest) {
    if (rest.empty()) return std::nullopt;
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
        rest = {};
        return line;
    }
    rest.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// True when `text` is strict padded standard base64 of exactly out.size() bytes.
[[nodiscard]] bool decode_base64(std::string_view text, std::span<std::uint8_t> out) {
    std::size_t length = 0;
    return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == out.size();
}

[[nodiscard]] Result<MinisignSignature> decode_signature_file(std::string_view text) {
    MinisignSignature decoded;
    std::string_view rest = text;

    const auto untrusted = take_line(rest);
    if (!untrusted || !untrusted->starts_with(UNTRUSTED_COMMENT))
        return fail(ErrorKind::format, fault_at(manifest_messages::SIGNATURE_NO_UNTRUSTED_COMMENT, 1));

    std::array<std::uint8_t, SIGNATURE_LINE_BYTES> packed{};
    const auto signature = take_line(rest);
    if (!signature || !decode_base64(*signature, packed))
        return fail(ErrorKind::format, fault_at(manifest_messages::SIGNATURE_NO_SIGNATURE, 2));
    if (!std::equal(PREHASHED_ED25519.begin(), PREHASHED_ED25519.end(), packed.begin()))
        return fail(ErrorKind::format, fault_at(manifest_messages::SIGNATURE_ALGORITHM, 2));
    const auto id_start = packed.begin() + PREHASHED_ED25519.size();
    std::copy(id_start, id_start + decoded.key_id.size(), decoded.key_id.begin());
    std::copy(id_start + decoded.key_id.size(), packed.end(), decoded.signature.begin());

    const auto trusted = take_line(rest);
    if (!trusted || !trusted->starts_with(TRUSTED_COMMENT))
        return fail(ErrorKind::format, fault_at(manifest_messages::SIGNATURE_NO_TRUSTED_COMMENT, 3));
    decoded.trusted_comment = trusted->substr(TRUSTED_COMMENT.size());

    const auto global = take_line(rest);
    if (!global || !decode_base64(*global, decoded.global_signature))
        return fail(ErrorKind::format, fault_at(manifest_messages::SIGNATURE_NO_GLOBAL_SIGNATURE, 4));
    if (!rest.empty()) return fail(ErrorKind::format, fault_at(manifest_messages::SIGNATURE_TRAILING_TEXT, 5));
    return decoded;
}

[[nodiscard]] Result<void> start_libsodium() {
    // sodium_init is safe to call again (it returns 1 then); once is enough.
    static const bool started = sodium_init() >= 0;
    if (!started) return fail(ErrorKind::io, std::string(manifest_messages::LIBSODIUM_FAILED));
    return {};
}

[[nodiscard]] bool ed25519_verifies(const Ed25519Signature& signature, ByteView message, const ManifestPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

// Both signatures, as minisign checks them: the manifest's digest, then the trusted comment.
[[nodiscard]] bool signature_holds(const MinisignSignature& decoded, ByteView manifest, const ManifestPublicKey& key) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), manifest.data(), manifest.size(), nullptr, 0);
    if (!ed25519_verifies(decoded.signature, digest, key)) return false;
    Bytes signed_comment(decoded.signature.begin(), decoded.signature.end());
    const ByteView comment = as_bytes(decoded.trusted_comment);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    return ed25519_verifies(decoded.global_signature, signed_comment, key);
}

}  // namespace

std::string key_id_text(const SigningKeyId& id) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string text;
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += DIGITS[*byte >> 4];
        text += DIGITS[*byte & 0xF];
    }
    return text;
}

Result<void> verify_manifest_signature(ByteView manifest, ByteView signature_file,
                                       std::span<const ManifestPublicKey> trusted_keys) {
    PELK_TRY(start_libsodium());
    PELK_ASSIGN_OR_RETURN(const MinisignSignature decoded, decode_signature_file(as_text(signature_file)));
    const auto key = std::find_if(trusted_keys.begin(), trusted_keys.end(),
                                  [&](const ManifestPublicKey& k) { return k.id == decoded.key_id; });
    if (key == trusted_keys.end())
        return fail(ErrorKind::data, format(manifest_messages::UNKNOWN_KEY, key_id_text(decoded.key_id)));
    if (!signature_holds(decoded, manifest, *key))
        return fail(ErrorKind::data, format(manifest_messages::SIGNATURE_MISMATCH, key_id_text(decoded.key_id)));
    return {};
}

}  // namespace pelk

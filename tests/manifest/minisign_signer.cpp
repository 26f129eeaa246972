/*
 * Makes minisign keys and signature files with libsodium for the tests. A key comes from
 * make_signing_key or from a key file; sign_file turns it and the file's bytes into parts, and
 * signature_text turns the parts into text. Between those two steps a test may alter the parts,
 * calling sign_global again if the global signature should still fit.
 */
#include "manifest/minisign_signer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

namespace pelk::test {
namespace {

// The null pointer declines the signature's length, which is fixed at 64 bytes. A failure is
// recorded without stopping the test, so the caller still gets an array back.
[[nodiscard]] Ed25519Signature sign_detached(const SigningKey& key, ByteView message) {
    Ed25519Signature signature{};
    EXPECT_EQ(crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), key.secret.data()), 0);
    return signature;
}

}  // namespace

// Stores the lowest byte first: 0x1122334455667788 becomes 88 77 66 55 44 33 22 11.
SigningKeyId key_id(std::uint64_t number) {
    SigningKeyId id{};
    for (std::uint8_t& byte : id) {
        byte = static_cast<std::uint8_t>(number & 0xFF);
        number >>= 8;
    }
    return id;
}

SigningKey make_signing_key(std::uint64_t id) {
    // sodium_init returns 1 when the library is already set up, so repeated calls pass. It has to
    // come before the key pair is drawn.
    EXPECT_GE(sodium_init(), 0);
    SigningKey key;
    key.public_key.id = key_id(id);
    EXPECT_EQ(crypto_sign_keypair(key.public_key.key.data(), key.secret.data()), 0);
    return key;
}

SigningKey read_unencrypted_minisign_key(const std::string& path) {
    // Line 2: "Ed", the key derivation (none: two zero bytes), the checksum algorithm "B2", the
    // derivation's salt and limits (48 bytes), the key id, the 64-byte secret key, its checksum.
    constexpr std::size_t ID_AT = 54;
    // The id starts at 2 + 2 + 2 + 48 = 54 and the secret at 62; the secret's 64 bytes and a
    // 32-byte checksum then end at 158, the size of `packed`.
    constexpr std::size_t SECRET_AT = ID_AT + sizeof(SigningKeyId);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::array<std::uint8_t, 158> packed{};
    std::size_t length = 0;
    SigningKey key;
    const bool decoded = sodium_base642bin(packed.data(), packed.size(), line.data(), line.size(), nullptr, &length,
                                           nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
    // A file that cannot be opened also ends here: the line stays empty and decodes to length 0.
    if (!decoded || length != packed.size() || packed[0] != 'E' || packed[1] != 'd' || packed[2] != 0 ||
        packed[3] != 0) {
        ADD_FAILURE() << path << " is no unencrypted minisign secret key";
        return key;
    }
    std::copy_n(packed.begin() + ID_AT, key.public_key.id.size(), key.public_key.id.begin());
    std::copy_n(packed.begin() + SECRET_AT, key.secret.size(), key.secret.begin());
    // libsodium's secret key is the seed followed by the public key.
    std::copy_n(key.secret.begin() + crypto_sign_SEEDBYTES, key.public_key.key.size(), key.public_key.key.begin());
    return key;
}

MinisignParts sign_file(const SigningKey& key, ByteView file, bool legacy, std::string trusted_comment) {
    MinisignParts parts;
    parts.algorithm = {'E', legacy ? std::uint8_t{'d'} : std::uint8_t{'D'}};
    parts.key_id = key.public_key.id;
    if (legacy) {
        parts.signature = sign_detached(key, file);
    } else {
        // The digest is 64 bytes and unkeyed, hence the null key of length 0.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
        parts.signature = sign_detached(key, digest);
    }
    parts.trusted_comment = std::move(trusted_comment);
    // Comes last because it covers both the signature and the trusted comment set above.
    sign_global(key, parts);
    return parts;
}

void sign_global(const SigningKey& key, MinisignParts& parts) {
    // The signed message is the 64 signature bytes followed by the comment's text, without the
    // "trusted comment: " prefix.
    Bytes message(parts.signature.begin(), parts.signature.end());
    const ByteView comment = as_bytes(parts.trusted_comment);
    message.insert(message.end(), comment.begin(), comment.end());
    parts.global_signature = sign_detached(key, message);
}

std::string base64(ByteView bytes) {
    // The encoded length includes a terminating NUL: 74 bytes need 101 characters here and leave
    // 100.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating NUL
    return text;
}

std::string signature_text(const MinisignParts& parts, std::string_view line_end) {
    Bytes packed(parts.algorithm.begin(), parts.algorithm.end());
    packed.insert(packed.end(), parts.key_id.begin(), parts.key_id.end());
    packed.insert(packed.end(), parts.signature.begin(), parts.signature.end());
    std::string text = parts.untrusted_comment;
    for (const std::string& line : {base64(packed), "trusted comment: " + parts.trusted_comment,
                                    base64(parts.global_signature)}) {
        text += line_end;
        text += line;
    }
    return text + std::string(line_end);
}

}  // namespace pelk::test

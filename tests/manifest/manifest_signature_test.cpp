/*
 * Checks verify_manifest_signature against signature files made on the spot by the test signer.
 * Each table case yields a manifest and the text of a signature file, and the loop at the end
 * compares the resulting message with the expected one, an empty string standing for success. Many
 * cases start from a correct signature and spoil one stage: the parts before the text is written,
 * the finished text, or the manifest after signing. The expected messages show how far
 * verification got: decoding the text, finding the key, or checking the signatures.
 */
#include "manifest/manifest_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/format.h"
#include "manifest/minisign_signer.h"

namespace pelk {
namespace {

using test::MinisignParts;
using test::sign_file;
using test::signature_text;

// Ed25519's group order L, little-endian: a signature's S must be below it.
constexpr std::array<std::uint8_t, 32> GROUP_ORDER = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// The same signature with S + L in place of S: the same point equation holds, so only the check
// S < L tells it from the signature made.
void add_group_order(test::Ed25519Signature& signature) {
    // S is the second half of the signature, bytes 32 to 63, lowest byte first, so the addition
    // runs upward with a carry. If the first byte of S is 0x20, then 0x20 + 0xed = 0x10d stores
    // 0x0d and carries 1. Dropping the carry out of the last byte loses nothing: S starts below L,
    // and 2L is less than 2^254, so the sum fits in 32 bytes.
    unsigned carry = 0;
    for (std::size_t i = 0; i < GROUP_ORDER.size(); ++i) {
        const unsigned sum = signature[32 + i] + GROUP_ORDER[i] + carry;
        signature[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
}

// The message, or empty for success.
[[nodiscard]] std::string outcome(const Result<void>& result) { return result ? std::string() : result.error().message; }

// Both inputs of a case travel together, so a case can alter one and leave the other as it was
// signed.
struct Signed {
    Bytes manifest;
    std::string signature;
};

// `make` is a function rather than a ready value, so the signing happens in the loop, where a
// failure inside the signer is reported under the case's name.
struct SignatureCase {
    std::string name;
    std::function<Signed()> make;
    std::string error;  // empty: verifies
};

TEST(ManifestSignature, VerifiesOnlyBothSignaturesOverTheExactBytesByATrustedKey) {
    // The key pairs are random on each run, but the ids are fixed, which lets the expected
    // messages name them exactly.
    const test::SigningKey first = test::make_signing_key(0x1122334455667788);
    const test::SigningKey second = test::make_signing_key(0xFEDCBA9876543210);
    const test::SigningKey stranger = test::make_signing_key(0x00000000000000AB);
    const std::vector<ManifestPublicKey> trusted = {first.public_key, second.public_key};
    const std::string text = R"({"schema_version":1,"files":[]})";
    const Bytes manifest(text.begin(), text.end());
    // The id is that of `first`, so a case that expects this message has to be signed with `first`
    // and keep its key id.
    const std::string mismatch = "delta manifest signature mismatch: 1122334455667788";
    const auto decode_fault = [](std::string_view fault) {
        return format("decode delta manifest signature: {}", fault);
    };
    // The change runs after signing, so an edited signature or trusted comment no longer fits
    // unless the change also calls sign_global. Without an argument the std::function is empty and
    // tests false, which leaves the correct signature.
    const auto by_first = [&](std::function<void(MinisignParts&)> change = {}) {
        MinisignParts parts = sign_file(first, manifest);
        if (change) change(parts);
        return Signed{manifest, signature_text(parts)};
    };
    // Only the copy inside the result is changed; the signature still covers the original bytes.
    const auto manifest_changed = [&](std::function<void(Bytes&)> change) {
        Signed s = by_first();
        change(s.manifest);
        return s;
    };
    // Edits the finished text, which reaches faults that the parts cannot express, such as broken
    // base64 or missing lines.
    const auto text_changed = [&](std::function<void(std::string&)> change) {
        Signed s = by_first();
        change(s.signature);
        return s;
    };
    const auto line_start = [](const std::string& signature, int line) {
        std::size_t at = 0;
        for (int i = 1; i < line; ++i) at = signature.find('\n', at) + 1;
        return at;
    };

    // The lambdas capture the keys, the manifest and the helpers by reference, so they must run
    // while those are in scope. Where the key id is edited, its low byte 0x88 is stored first and
    // becomes 0x89, hence 1122334455667789 in the message.
    const std::vector<SignatureCase> cases = {
        {"the first key", [&] { return by_first(); }, ""},
        {"the second key", [&] { return Signed{manifest, signature_text(sign_file(second, manifest))}; }, ""},
        {"CRLF line ends", [&] { return Signed{manifest, signature_text(sign_file(first, manifest), "\r\n")}; }, ""},
        {"no line end after the last line", [&] { return text_changed([](std::string& s) { s.pop_back(); }); }, ""},
        {"an empty trusted comment",
         [&] { return Signed{manifest, signature_text(sign_file(first, manifest, false, ""))}; }, ""},
        {"an empty manifest", [&] { return Signed{{}, signature_text(sign_file(first, {}))}; }, ""},
        {"the legacy algorithm over the raw bytes",
         [&] { return Signed{manifest, signature_text(sign_file(first, manifest, true))}; },
         decode_fault("unsupported signature algorithm at line 2")},
        {"signify's format",
         [&] {
             const MinisignParts parts = sign_file(first, manifest, true);
             Bytes packed = {'E', 'd'};
             packed.insert(packed.end(), parts.key_id.begin(), parts.key_id.end());
             packed.insert(packed.end(), parts.signature.begin(), parts.signature.end());
             return Signed{manifest, "untrusted comment: verify with release.pub\n" + test::base64(packed) + "\n"};
         },
         decode_fault("unsupported signature algorithm at line 2")},
        {"an unknown key", [&] { return Signed{manifest, signature_text(sign_file(stranger, manifest))}; },
         "delta manifest is signed by an unknown key: 00000000000000AB"},
        {"the first manifest byte flipped", [&] { return manifest_changed([](Bytes& m) { m.front() ^= 1; }); },
         mismatch},
        {"a middle manifest byte flipped", [&] { return manifest_changed([](Bytes& m) { m[m.size() / 2] ^= 0x80; }); },
         mismatch},
        {"the last manifest byte flipped", [&] { return manifest_changed([](Bytes& m) { m.back() ^= 1; }); }, mismatch},
        {"a newline added to the manifest", [&] { return manifest_changed([](Bytes& m) { m.push_back('\n'); }); },
         mismatch},
        {"the trusted comment edited",
         [&] { return by_first([](MinisignParts& p) { p.trusted_comment.back() = 'X'; }); }, mismatch},
        {"the global signature edited", [&] { return by_first([](MinisignParts& p) { p.global_signature[7] ^= 4; }); },
         mismatch},
        {"the signature edited and the global signature made for it",
         [&] {
             return by_first([&](MinisignParts& p) {
                 p.signature[40] ^= 1;
                 // Without a fresh global signature, that check alone could give the same mismatch
                 // message, and the case would prove nothing about the signature over the
                 // manifest.
                 test::sign_global(first, p);
             });
         },
         mismatch},
        {"a non-canonical signature (S + L)",
         [&] {
             return by_first([&](MinisignParts& p) {
                 add_group_order(p.signature);
                 // Covers the altered bytes, so the signature over the manifest is the only one
                 // left to refuse.
                 test::sign_global(first, p);
             });
         },
         mismatch},
        {"the signature's key id edited", [&] { return by_first([](MinisignParts& p) { p.key_id[0] ^= 1; }); },
         "delta manifest is signed by an unknown key: 1122334455667789"},
        {"no untrusted comment",
         [&] { return by_first([](MinisignParts& p) { p.untrusted_comment = "untrusted: x"; }); },
         decode_fault("expected an untrusted comment at line 1")},
        {"an empty file", [&] { return Signed{manifest, ""}; },
         decode_fault("expected an untrusted comment at line 1")},
        {"a base64 character outside the alphabet",
         [&] { return text_changed([&](std::string& s) { s[line_start(s, 2) + 5] = '*'; }); },
         decode_fault("expected a signature at line 2")},
        {"base64 of one byte too few",
         [&] { return text_changed([&](std::string& s) { s.replace(line_start(s, 2), 4, ""); }); },
         decode_fault("expected a signature at line 2")},
        {"base64 without its padding",
         [&] { return text_changed([&](std::string& s) { s.erase(line_start(s, 3) - 2, 1); }); },
         decode_fault("expected a signature at line 2")},
        {"white space after the base64",
         [&] { return text_changed([&](std::string& s) { s.insert(line_start(s, 3) - 1, " "); }); },
         decode_fault("expected a signature at line 2")},
        {"a lone CR as a line end",
         [&] { return text_changed([&](std::string& s) { s[line_start(s, 3) - 1] = '\r'; }); },
         decode_fault("expected a signature at line 2")},
        {"no trusted comment", [&] { return text_changed([&](std::string& s) { s.resize(line_start(s, 3)); }); },
         decode_fault("expected a trusted comment at line 3")},
        {"the global signature's base64 broken",
         [&] { return text_changed([&](std::string& s) { s[line_start(s, 4)] = '-'; }); },
         decode_fault("expected a global signature at line 4")},
        {"no global signature", [&] { return text_changed([&](std::string& s) { s.resize(line_start(s, 4)); }); },
         decode_fault("expected a global signature at line 4")},
        {"a fifth line", [&] { return text_changed([](std::string& s) { s += "extra\n"; }); },
         decode_fault("unexpected text at line 5")},
        {"an empty fifth line", [&] { return text_changed([](std::string& s) { s += "\n"; }); },
         decode_fault("unexpected text at line 5")},
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Held in a variable because as_bytes gives a view: the signature text has to outlive the
        // call.
        const Signed s = c.make();
        EXPECT_EQ(outcome(verify_manifest_signature(s.manifest, as_bytes(s.signature), trusted)), c.error);
    }
}

// The signature itself is correct, so the empty key list is the reason for the refusal. The id in
// the message comes from the signature file, as there is no key to supply it.
TEST(ManifestSignature, WithNoTrustedKeyEveryKeyIsUnknown) {
    const test::SigningKey key = test::make_signing_key(0x0102030405060708);
    const Bytes manifest = {'{', '}'};
    EXPECT_EQ(outcome(verify_manifest_signature(manifest, as_bytes(signature_text(sign_file(key, manifest))), {})),
              "delta manifest is signed by an unknown key: 0102030405060708");
}

}  // namespace
}  // namespace pelk

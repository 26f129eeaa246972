// The signature check against a real peer: Debian's minisign makes the key pair and the signatures
// that the release pipeline would, and checks the signatures that the other tests make. Skipped
// where minisign is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "codec/peer_programs_posix.h"
#include "common/format.h"
#include "manifest/manifest_signature.h"
#include "manifest/minisign_signer.h"
#include "manifest/public_key_line.h"

namespace pelk {
namespace {

constexpr std::string_view KEY_COMMENT = "untrusted comment: minisign public key ";

class MinisignInterop : public test::PeerProgramTest {
protected:
    void SetUp() override {
        if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    }

    // Runs minisign with `arguments` in the test's directory and returns its exit status.
    int minisign(std::string_view arguments) const {
        const std::string command =
            format("cd '{}' && minisign {} >/dev/null 2>&1 </dev/null", tree_.root(), arguments);
        return std::system(command.c_str());
    }

    // The key of a minisign .pub file, and the id that minisign wrote in its comment.
    ManifestPublicKey read_public_key(std::string_view name, std::string& shown_id) const {
        const std::string text(as_text(take(name)));
        const std::size_t first_end = text.find('\n');
        EXPECT_TRUE(text.starts_with(KEY_COMMENT)) << text;
        // minisign writes the id without its leading zeros (one key in sixteen has one); the tool
        // always shows all 16 digits, so that ids line up in a log.
        shown_id = text.substr(KEY_COMMENT.size(), first_end - KEY_COMMENT.size());
        shown_id.insert(0, 16 - std::min<std::size_t>(shown_id.size(), 16), '0');
        const std::string line = text.substr(first_end + 1, text.find('\n', first_end + 1) - first_end - 1);
        const auto key = test::public_key_from_line(line);
        EXPECT_TRUE(key.has_value()) << line;
        return key.value_or(ManifestPublicKey{});
    }

    [[nodiscard]] std::string verify(const ManifestPublicKey& key) const {
        const auto verified = verify_manifest_signature(take("delta-manifest.json"),
                                                        take("delta-manifest.json.minisig"), std::span(&key, 1));
        return verified ? std::string() : verified.error().message;
    }
};

TEST_F(MinisignInterop, ASignatureByMinisignVerifiesAndItsKeyIdReadsAsMinisignShowsIt) {
    ASSERT_EQ(minisign("-G -W -p release.pub -s release.key"), 0);
    std::string shown_id;
    const ManifestPublicKey key = read_public_key("release.pub", shown_id);
    EXPECT_EQ(key_id_text(key.id), shown_id);

    put("delta-manifest.json", as_bytes(R"({"schema_version":1})"));
    ASSERT_EQ(minisign("-S -s release.key -m delta-manifest.json -t 'pelk 1.0.0 -> 1.0.1'"), 0);
    EXPECT_EQ(verify(key), "");

    put("delta-manifest.json", as_bytes(R"({"schema_version":2})"));
    EXPECT_EQ(verify(key), "delta manifest signature mismatch: " + shown_id);

    // minisign -l still writes the legacy algorithm, over the raw bytes.
    ASSERT_EQ(minisign("-S -l -s release.key -m delta-manifest.json"), 0);
    EXPECT_EQ(verify(key), "decode delta manifest signature: unsupported signature algorithm at line 2");
}

TEST_F(MinisignInterop, MinisignVerifiesTheSignaturesTheTestsMake) {
    const test::SigningKey key = test::make_signing_key(0x0123456789ABCDEF);
    Bytes packed = {'E', 'd'};
    packed.insert(packed.end(), key.public_key.id.begin(), key.public_key.id.end());
    packed.insert(packed.end(), key.public_key.key.begin(), key.public_key.key.end());
    put("test.pub", as_bytes("untrusted comment: test key\n" + test::base64(packed) + "\n"));
    const Bytes manifest = {'{', '}', '\n'};
    put("delta-manifest.json", manifest);
    put("delta-manifest.json.minisig", as_bytes(test::signature_text(test::sign_file(key, manifest))));
    EXPECT_EQ(minisign("-V -p test.pub -m delta-manifest.json"), 0);

    put("delta-manifest.json", as_bytes("{}"));
    EXPECT_NE(minisign("-V -p test.pub -m delta-manifest.json"), 0);
}

}  // namespace
}  // namespace pelk

// A build with keys installs only what a trusted key signed. The bundle's folder is often one that
// any program of the user can write, and apply often runs elevated: whatever is changed in a signed
// bundle, apply ends with one exact message and the installed tree as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cli/cli_fixture.h"
#include "cli/signed_bundle.h"
#include "common/format.h"
#include "manifest/manifest_signature.h"
#include "tree/sha256.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

const TreeContents OLD_TREE = {{"a.txt", "old a\n"}, {"b.bin", sample_binary(20000)}, {"c.txt", "c\n"}};

TreeContents new_tree() {
    std::string changed = sample_binary(20000);
    changed[10000] ^= 1;
    return {{"a.txt", "new a, longer\n"}, {"b.bin", changed}, {"d.txt", "d\n"}};
}

// A signed update: {root}/bundle from the two trees, its manifest signed by the TEST-ONLY key, and
// the old tree installed as {root}/base.
class SignedBundle : public CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        prepare_update(OLD_TREE, new_tree());
        sign_bundle(bundle());
    }

    [[nodiscard]] stdfs::path bundle() const { return root_ / "bundle"; }
    [[nodiscard]] stdfs::path signature() const { return bundle() / std::string(MANIFEST_SIGNATURE_FILE_NAME); }
    [[nodiscard]] RunResult apply_signed() const {
        return run_test_key_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"});
    }

    // Runs the build with the key on the bundle as it is now and expects `message` and a tree, and a
    // bundle, byte for byte as they were.
    void expect_refused(std::string_view message) {
        const TreeContents before = everything();
        expect_failure(apply_signed(), message);
        EXPECT_EQ(tree_difference(everything(), before), "");
    }
};

// A payload of one's own and the manifest's digest of it, under the signature the release made.
void forge_replacement(const stdfs::path& bundle, const std::string& content) {
    DeltaManifest m = read_bundle_manifest(bundle);
    FileEntry& a = m.files.front();
    ASSERT_EQ(a.path, "a.txt");
    ASSERT_EQ(a.action, FileAction::replace);
    m.target_size = m.target_size - *a.new_size + content.size();
    a.new_sha256 = sha256_hex(as_bytes(content));
    a.new_size = content.size();
    rewrite_bundle_manifest(bundle, m);
    write_file(bundle / *a.payload, content);
}

TEST_F(SignedBundle, IsAppliedByTheBuildWithTheKey) {
    const RunResult run = apply_signed();
    EXPECT_EQ(run.exit_code, 0) << run.how_it_ended << "\n" << run.err;
    EXPECT_EQ(run.out, "PELK delta applied and verified: 1.0.0 -> 1.0.1\n");
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), new_tree()), "");
}

TEST_F(SignedBundle, AForgedDigestAndPayloadAreRefusedThoughAKeylessBuildInstallsThem) {
    const std::string own = "anything the writer of the folder likes\n";
    forge_replacement(bundle(), own);
    expect_refused(format("delta manifest signature mismatch: {}", TEST_KEY_ID));

    // The forgery is sound otherwise: the build without keys installs it.
    apply_ok(path("base"), path("bundle"));
    EXPECT_EQ(read_file(root_ / "base" / "a.txt"), own);
}

TEST_F(SignedBundle, AMissingSignatureIsRefusedWithTheSystemsText) {
    stdfs::remove(signature());
    const TreeContents before = everything();
    const RunResult run = apply_signed();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("PELK_DELTA_ERROR: read delta manifest signature: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("(os error 2)\n")) << run.err;
    EXPECT_EQ(tree_difference(everything(), before), "");
}

struct RefusedCase {
    std::string name;
    std::function<void(SignedBundle&)> change;
    std::string error;
};

TEST_F(SignedBundle, IsRefusedWithTheTreeUntouchedWhenTheSignatureDoesNotHold) {
    const std::string mismatch = format("delta manifest signature mismatch: {}", TEST_KEY_ID);
    const std::vector<RefusedCase> cases = {
        {"a directory in the signature's place",
         [](SignedBundle& t) {
             stdfs::remove(t.signature());
             stdfs::create_directory(t.signature());
         },
         "delta manifest signature is absent, unsafe, or too large"},
        {"a signature file above 16 KiB",
         [](SignedBundle& t) {
             std::string text = read_file(t.signature());
             text.resize(MAX_MANIFEST_SIGNATURE_BYTES + 1, '\n');
             write_file(t.signature(), text);
         },
         "delta manifest signature is absent, unsafe, or too large"},
        {"the valid signature of another bundle's manifest",
         [](SignedBundle& t) {
             (void)t.create_ok(t.path("from"), t.path("base"), t.path("other"), "1.0.0", "1.0.1");
             sign_bundle(t.root_ / "other");
             write_file(t.signature(), read_file(t.root_ / "other" / std::string(MANIFEST_SIGNATURE_FILE_NAME)));
         },
         mismatch},
        {"a manifest that is no JSON under the release's signature",
         [](SignedBundle& t) { write_file(t.bundle() / std::string(MANIFEST_FILE_NAME), "this is no manifest"); },
         mismatch},
        {"a manifest that is no JSON, signed by a key the build does not trust",
         [](SignedBundle& t) {
             write_file(t.bundle() / std::string(MANIFEST_FILE_NAME), "this is no manifest");
             sign_bundle(t.bundle(), make_signing_key(0x5EED));
         },
         "delta manifest is signed by an unknown key: 0000000000005EED"},
        {"a signature file that is no signature",
         [](SignedBundle& t) { write_file(t.signature(), "untrusted comment: x\nnot base64\n"); },
         "decode delta manifest signature: expected a signature at line 2"},
        {"the replacement of a.txt swapped under a valid signature",
         [](SignedBundle& t) { write_file(t.bundle() / "payload" / "000000.bin", "NEW A, LONGER\n"); },
         "SHA-256 mismatch: a.txt"},
        {"the patch of b.bin swapped under a valid signature",
         [](SignedBundle& t) { write_file(t.bundle() / "payload" / "000001.bin", "BSDIFF39 and nothing of use"); },
         "decode patch b.bin: not a valid patch"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        c.change(*this);
        expect_refused(c.error);
    }
}

}  // namespace
}  // namespace pelk::test

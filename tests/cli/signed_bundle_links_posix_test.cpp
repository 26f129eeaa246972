// A signature that is a link is refused like any file that is not a regular file, even when it
// points to the bundle's own valid signature.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_fixture.h"
#include "cli/signed_bundle.h"
#include "manifest/manifest_signature.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

using SignedBundleLinks = CliTest;

TEST_F(SignedBundleLinks, ASignatureThatIsALinkIsRefusedWithTheTreeUntouched) {
    prepare_update({{"a.txt", "old a\n"}}, {{"a.txt", "new a\n"}});
    const stdfs::path signature = root_ / "bundle" / std::string(MANIFEST_SIGNATURE_FILE_NAME);
    sign_bundle(root_ / "bundle");
    stdfs::rename(signature, root_ / "valid.minisig");
    stdfs::create_symlink(root_ / "valid.minisig", signature);
    const TreeContents before = everything();

    expect_failure(run_test_key_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"}),
                   "delta manifest signature is absent, unsafe, or too large");
    EXPECT_EQ(tree_difference(everything(), before), "");
}

}  // namespace
}  // namespace pelk::test

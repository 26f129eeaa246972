// One real release pair, fetched from the npm registry by the benchmark's fetcher, is turned
// into a bundle and applied. Skipped, visibly, only when the registry cannot be reached.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_fixture.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

// The unpacked release directory, or nothing when the fetcher reports the registry
// unreachable (exit code 2). Any other failure of the fetcher fails the test.
std::optional<std::string> fetch_release(const std::string& package, const std::string& version) {
    const std::string fetcher = std::string(PELK_TEST_DATA) + "/../bench/fetch-release.sh";
    const RunResult run = run_binary("/bin/bash", {fetcher, package, version});
    if (run.exit_code == 2) return std::nullopt;
    EXPECT_EQ(run.exit_code, 0) << run.how_it_ended << ": " << run.err;
    std::string dir = run.out;
    while (!dir.empty() && dir.back() == '\n') dir.pop_back();
    return dir;
}

using RealRelease = CliTest;

TEST_F(RealRelease, EsbuildWindowsBinaryRoundTrips) {
    const auto from = fetch_release("@esbuild/win32-x64", "0.24.0");
    const auto to = from ? fetch_release("@esbuild/win32-x64", "0.24.2") : std::nullopt;
    if (!from || !to) GTEST_SKIP() << "SKIPPED: the npm registry cannot be reached, so no real release pair was fetched";

    copy_tree(*from, root_ / "base");
    (void)create_ok(*from, *to, path("bundle"), "0.24.0", "0.24.2");
    const DeltaManifest manifest = read_bundle_manifest(root_ / "bundle");
    EXPECT_GT(std::count_if(manifest.files.begin(), manifest.files.end(),
                            [](const FileEntry& e) { return e.action == FileAction::patch; }),
              0);
    apply_ok(path("base"), path("bundle"), "0.24.0", "0.24.2");
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), read_tree(*to)), "");
}

}  // namespace
}  // namespace pelk::test

// One real release pair, fetched from the npm registry by the benchmark's fetcher, is turned
// into a bundle and applied. Skipped, visibly, only when the registry cannot be reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "cli/cli_fixture.h"
#include "common/format.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

#ifdef _WIN32
// A Windows test process cannot run the fetcher, a shell script. The test command runs the
// native suite first, where this test fetched the pair into the fetcher's cache, and hands the
// cache over as a Windows path; the directory is found by the fetcher's naming rule. Nothing
// when there is no such cache or no such release in it.
constexpr const char* NO_PAIR_REASON =
    "no real release pair in the cache that PELK_BENCH_CACHE_WINDOWS names (the native stage fetches it)";

std::optional<std::string> fetch_release(const std::string& package, const std::string& version) {
    const char* cache = std::getenv("PELK_BENCH_CACHE_WINDOWS");
    if (cache == nullptr) return std::nullopt;
    std::string name = package;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '@', '_');
    const std::string dir = format("{}\\{}-{}\\package", cache, name, version);
    if (!stdfs::is_directory(utf8_path(dir))) return std::nullopt;
    return dir;
}
#else
// The unpacked release directory, or nothing when the fetcher reports the registry
// unreachable (exit code 2). Any other failure of the fetcher fails the test.
constexpr const char* NO_PAIR_REASON = "the npm registry cannot be reached, so no real release pair was fetched";

std::optional<std::string> fetch_release(const std::string& package, const std::string& version) {
    const std::string fetcher = std::string(PELK_TEST_DATA) + "/../bench/fetch-release.sh";
    const RunResult run = run_binary("/bin/bash", {fetcher, package, version});
    if (run.exit_code == 2) return std::nullopt;
    EXPECT_EQ(run.exit_code, 0) << run.how_it_ended << ": " << run.err;
    std::string dir = run.out;
    while (!dir.empty() && dir.back() == '\n') dir.pop_back();
    return dir;
}
#endif

using RealRelease = CliTest;

TEST_F(RealRelease, EsbuildWindowsBinaryRoundTrips) {
    const auto from = fetch_release("@esbuild/win32-x64", "0.24.0");
    const auto to = from ? fetch_release("@esbuild/win32-x64", "0.24.2") : std::nullopt;
    if (!from || !to) GTEST_SKIP() << "SKIPPED: " << NO_PAIR_REASON;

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

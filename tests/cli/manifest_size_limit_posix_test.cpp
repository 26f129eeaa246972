// create refuses a bundle whose manifest apply would not read, end to end on trees of tens of
// thousands of files. Run natively only: under Wine such trees take minutes to write and read,
// and nothing here depends on the platform (the limit's check itself is tested on both).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/cli_fixture.h"
#include "common/format.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

using CreateCli = CliTest;

// A node_modules-heavy release: 30,000 small files of which 29 change. Its manifest would be
// larger than the 8 MiB apply reads, so create refuses it from the plan, before it reads a file.
TEST_F(CreateCli, RefusesAManifestLargerThanApplyReads) {
    TreeContents old_files;
    for (int i = 0; i < 30000; ++i) old_files[format("node_modules/pkg-{}/lib/module-{}.js", i / 100, i)] = "x";
    TreeContents new_files = old_files;
    for (int i = 0; i < 29; ++i) new_files[format("node_modules/pkg-{}/lib/module-{}.js", i, i * 100)] = "changed";
    write_tree(root_ / "from", old_files);
    write_tree(root_ / "to", new_files);

    expect_failure(run_tool({"create", path("from"), path("to"), path("out"), "1.0.0", "1.0.1"}),
                   "delta contains too many files");
    EXPECT_FALSE(stdfs::exists(root_ / "out" / "delta-manifest.json"));
    EXPECT_TRUE(stdfs::is_empty(root_ / "out" / "payload"));
}

// A manifest of exactly 8,388,608 bytes is written; one byte more is refused. Each byte added to
// a name adds one byte to the manifest, so the names are lengthened from a first run's size.
// Every file is deleted, and a delete's entry is planned exactly: the plan's check and the
// written manifest's agree to the byte.
TEST_F(CreateCli, AManifestOfExactlyTheLimitIsWrittenAndOneByteMoreIsNot) {
    constexpr std::uint64_t kLimit = 8388608;
    constexpr int kFiles = 26000;
    constexpr std::uint64_t kMostPadding = 40;  // per name
    const auto name = [](int i, std::uint64_t padding) {
        return format("d{}/{}-{}{}", i / 500, std::string(140, 'n'), i, std::string(padding, 'p'));
    };
    TreeContents old_files;
    for (int i = 0; i < kFiles; ++i) old_files[name(i, 0)] = "";
    write_tree(root_ / "from", old_files);
    write_tree(root_ / "to", {});
    (void)create_ok(path("from"), path("to"), path("measure"));
    std::uint64_t missing = kLimit - stdfs::file_size(root_ / "measure" / "delta-manifest.json");
    ASSERT_LT(missing, kFiles * kMostPadding) << "the first run's manifest is too small to pad";

    const auto pad = [&](int i, std::uint64_t from, std::uint64_t to) {
        stdfs::rename(root_ / "from" / name(i, from), root_ / "from" / name(i, to));
    };
    int padded = 0;
    for (; missing > 0; ++padded) {
        const std::uint64_t added = std::min(missing, kMostPadding);
        pad(padded, 0, added);
        missing -= added;
    }
    (void)create_ok(path("from"), path("to"), path("exact"));
    EXPECT_EQ(stdfs::file_size(root_ / "exact" / "delta-manifest.json"), kLimit);

    pad(padded, 0, 1);
    expect_failure(run_tool({"create", path("from"), path("to"), path("over"), "1.0.0", "1.0.1"}),
                   "delta contains too many files");
    EXPECT_FALSE(stdfs::exists(root_ / "over" / "delta-manifest.json"));
}

}  // namespace
}  // namespace pelk::test

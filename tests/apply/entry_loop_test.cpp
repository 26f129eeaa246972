#include "apply/entry_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/text.h"
#include "tree/relative_path.h"
#include "tree/sha256.h"
#include "tree/temp_tree.h"

namespace pelk {
namespace {

// The loop's own safeguards, for entries that never went through validation. Each is refused
// before the file system is asked anything.
TEST(ApplyEntry, RefusesWhatValidationWouldHaveRefused) {
    FileEntry entry;
    entry.path = "x.dll";
    entry.action = FileAction::keep;
    EXPECT_EQ(apply_entry(entry, 0, "no-base", "no-bundle"), Result<void>(fail("required hash missing: x.dll")));
    entry.action = FileAction::delete_;
    EXPECT_EQ(apply_entry(entry, 0, "no-base", "no-bundle"), Result<void>(fail("required hash missing: x.dll")));
    entry.path = "../x.dll";
    EXPECT_EQ(apply_entry(entry, 0, "no-base", "no-bundle"),
              Result<void>(fail("absolute and parent paths are forbidden")));
}

// A run of kept files is verified several at once, but must fail as a one-by-one pass does: with
// the first faulty entry in manifest order, whichever worker finds its fault last.
TEST(ApplyEntries, AFaultyRunOfKeptFilesReportsItsFirstFaultInManifestOrder) {
    constexpr std::size_t KEPT = 40;
    struct Case {
        std::string name;
        std::vector<std::size_t> edited, removed;
        std::string expected_start;  // the message up to the entry's full path; empty: success
        std::size_t failing = 0;
    };
    const std::vector<Case> cases = {
        {"sound", {}, {}, "", 0},
        {"one edited file", {30}, {}, "SHA-256 mismatch: ", 30},
        {"an edited file before a missing one", {7}, {31}, "SHA-256 mismatch: ", 7},
        {"a missing file before an edited one", {33}, {2}, "read metadata ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelk::testing::TempTree tree;
        DeltaManifest manifest;
        for (std::size_t i = 0; i < KEPT; ++i) {
            FileEntry entry;
            entry.path = format("f{}{}.dat", i < 10 ? "0" : "", i);
            const std::string content(1000 + 4096 * i, static_cast<char>('a' + i % 26));
            entry.action = FileAction::keep;
            entry.old_sha256 = sha256_hex(as_bytes(content));
            manifest.files.push_back(entry);
            tree.write(entry.path, content);
        }
        for (const std::size_t i : c.edited) tree.write(manifest.files[i].path, "edited");
        for (const std::size_t i : c.removed) std::filesystem::remove(tree.path(manifest.files[i].path));
        const Result<void> applied = apply_entries(manifest, tree.root(), "no-bundle");
        if (c.expected_start.empty()) {
            EXPECT_TRUE(applied.has_value()) << applied.error();
            continue;
        }
        ASSERT_FALSE(applied.has_value());
        const std::string target = display_path(join_relative_path(tree.root(), manifest.files[c.failing].path));
        EXPECT_TRUE(applied.error().starts_with(c.expected_start + target)) << applied.error();
    }
}

}  // namespace
}  // namespace pelk

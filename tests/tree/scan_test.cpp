/*
 * Checks that a directory tree becomes a sorted map from relative path to full path, and that the
 * helpers judging a root and the paths below it accept and refuse the right ones. The tests that
 * touch the disk fill a fresh TempTree and compare results with the paths that tree reports. The
 * component comparison works on path text, so the names in its table need no files.
 */
#include "tree/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_tree.h"
#include "tree/relative_path.h"
#include "tree/scan_internal.h"

namespace pelk {
namespace {

using pelk::testing::TempTree;

// Directories give no entries of their own, so a tree of nested empty ones scans like an empty
// root.
TEST(ScanTree, EmptyRootAndEmptyDirectoriesLeaveNoTrace) {
    TempTree tree;
    EXPECT_TRUE(scan_tree(tree.root())->empty());
    tree.make_directory("a/b/c");
    tree.make_directory("d");
    EXPECT_TRUE(scan_tree(tree.root())->empty());
}

TEST(ScanTree, KeysAreSlashJoinedRelativePathsInByteOrderAndValuesTheFullPaths) {
    TempTree tree;
    // No two names differ in letter case alone: Windows would take them for one name.
    for (const char* relative : {"a.txt", "a/b.txt", "B/upper", "b.lower", "sub/deeper/x.dll", "\xC3\xA9t\xC3\xA9",
                                 "\xC3\xA4", "z", ".hidden"})
        tree.write(relative, relative);
    const auto files = scan_tree(tree.root());
    ASSERT_TRUE(files.has_value()) << files.error().message;

    std::vector<std::string> keys;
    for (const auto& [key, full_path] : *files) {
        keys.push_back(key);
        // The file was filled with its own relative path, so a key that led to another file would
        // read back different text. The check after this one ties the full path to the same key.
        EXPECT_EQ(tree.read(key), key) << "the value " << full_path << " opens the file of key " << key;
        EXPECT_EQ(full_path, tree.path(key));
    }
    // "." (0x2E) sorts before "/" (0x2F), so a.txt precedes a/b.txt; "ä" (C3 A4) precedes "é" (C3 A9).
    EXPECT_EQ(keys, (std::vector<std::string>{".hidden", "B/upper", "a.txt", "a/b.txt", "b.lower", "sub/deeper/x.dll",
                                              "z", "\xC3\xA4", "\xC3\xA9t\xC3\xA9"}));
}

TEST(ScanTree, RootWithATrailingSeparatorGivesTheSameKeysAndNoDoubledSeparator) {
    TempTree tree;
    tree.write("sub/file");
    tree.write("top");
    const auto plain = scan_tree(tree.root());
    const auto trailing = scan_tree(tree.root() + NATIVE_SEPARATOR);
    ASSERT_TRUE(plain.has_value() && trailing.has_value());
    // Equality covers the values as well as the keys, so a doubled separator in a full path would
    // show here.
    EXPECT_EQ(*plain, *trailing);
    EXPECT_EQ(trailing->at("sub/file"), tree.path("sub/file"));
}

TEST(CheckDirectory, AcceptsADirectoryAndRefusesAFile) {
    TempTree tree;
    const std::string file = tree.write("file");
    EXPECT_TRUE(check_directory(tree.root()).has_value());
    EXPECT_EQ(check_directory(file).error().message, "directory is absent or unsafe: " + file);
}

TEST(NamesBelowRoot, ComparesComponentsNotText) {
    struct BelowCase {
        std::string root, path;
        std::vector<std::string_view> names;
        bool below;
    };
    const std::string s(1, NATIVE_SEPARATOR);
    // A shared text prefix is not enough: "rr/a" starts with "r", but its first component is "rr".
    // "." components and doubled separators drop out, so "r//a" lies below "r/./" as just "a". An
    // empty root takes a relative path whole, while a leading separator on one side alone is
    // refused.
    const std::vector<BelowCase> cases = {
        {"r", "r" + s + "a" + s + "b", {"a", "b"}, true},
        {"r" + s, "r" + s + "a", {"a"}, true},
        {"." + s + "r", "r" + s + "a", {"a"}, true},
        {"r" + s + "." + s, "r" + s + s + "a", {"a"}, true},
        {"", "a", {"a"}, true},
        {s + "r", s + "r" + s + "a", {"a"}, true},
        {"r", "rr" + s + "a", {}, false},
        {"r" + s + "a", "r", {}, false},
        {s + "r", "r" + s + "a", {}, false},
        {"r", s + "r" + s + "a", {}, false},
    };
    for (const BelowCase& c : cases) {
        SCOPED_TRACE(c.root + " | " + c.path);
        const auto names = names_below_root(c.root, c.path);
        if (c.below) {
            EXPECT_EQ(names.value(), c.names);
        } else {
            EXPECT_EQ(names.error().message, "file escaped tree root: " + c.path);
        }
    }
}

}  // namespace
}  // namespace pelk

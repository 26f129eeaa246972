#include "create/tree_union.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/format.h"

namespace pelk {
namespace {

TreeFileMap tree_of(std::initializer_list<const char*> paths) {
    TreeFileMap tree;
    for (const char* path : paths) tree[path] = std::string("/root/") + path;
    return tree;
}

std::string describe(const std::vector<UnionPath>& paths) {
    std::string text;
    for (const UnionPath& item : paths)
        text += format("{}:{}{} ", item.path, item.old_file ? "o" : "-", item.new_file ? "n" : "-");
    return text;
}

TEST(TreeUnion, MergesBothTreesOnceInByteOrder) {
    // "a.txt" sorts before "a/b" ('.' < '/'), and bytes above 0x7F after every ASCII byte.
    const TreeFileMap old_tree = tree_of({"a/b", "a.txt", "same", "\xC3\xA9", "Zed"});
    const TreeFileMap new_tree = tree_of({"a.txt", "a0", "same", "z", "\xC3\xA9"});
    const std::vector<UnionPath> paths = union_of_trees(old_tree, new_tree);
    EXPECT_EQ(describe(paths), "Zed:o- a.txt:on a/b:o- a0:-n same:on z:-n \xC3\xA9:on ");
    EXPECT_EQ(paths[1].old_file, &old_tree.at("a.txt"));
    EXPECT_EQ(paths[1].new_file, &new_tree.at("a.txt"));
    EXPECT_TRUE(union_of_trees({}, {}).empty());
}

TEST(TreeUnion, FindsTheFirstDirectoryReplacedByAFile) {
    struct Case {
        TreeFileMap old_tree, new_tree;
        std::set<std::string> empty_old_directories;  // what the probe finds on disk
        std::string error;                            // empty: accepted
    };
    const std::vector<Case> cases = {
        {tree_of({"a/x"}), tree_of({"a"}), {}, "directory replaced by a file: a"},
        {tree_of({"b/deep/x", "c/y"}), tree_of({"b/deep", "c"}), {}, "directory replaced by a file: b/deep"},
        // An empty directory holds no file of the map; only the probe knows it.
        {tree_of({}), tree_of({"y"}), {"y"}, "directory replaced by a file: y"},
        {tree_of({"a/c"}), tree_of({"a/b", "a/c"}), {"a/b"}, "directory replaced by a file: a/b"},
        {tree_of({"z/x"}), tree_of({"m", "z"}), {"m"}, "directory replaced by a file: m"},
        // An empty directory that gets files, or stays as it is, applies.
        {tree_of({}), tree_of({"e/x"}), {"e"}, ""},
        {tree_of({"k"}), tree_of({"k"}), {"e"}, ""},
        // A file that becomes a directory applies: its delete comes before the new files below.
        {tree_of({"a"}), tree_of({"a/x"}), {}, ""},
        // Names that merely share a prefix are no directory of each other.
        {tree_of({"a.d/x", "ab/x", "a-b"}), tree_of({"a", "a-b"}), {}, ""},
        {tree_of({"a/x"}), tree_of({"a/x", "b"}), {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto probe = [&](const std::string& path) { return c.empty_old_directories.contains(path); };
        const Result<void> checked =
            check_no_directory_replaced_by_file(union_of_trees(c.old_tree, c.new_tree), c.old_tree, probe);
        if (c.error.empty())
            EXPECT_TRUE(checked.has_value()) << checked.error().message;
        else
            EXPECT_EQ(checked, Result<void>(fail(ErrorKind::data, c.error)));
    }
}

TEST(TreeUnion, FindsTheFirstPairThatDiffersOnlyInLetterCase) {
    struct Case {
        TreeFileMap old_tree, new_tree;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {tree_of({"readme.txt"}), tree_of({"README.txt"}), "paths differ only in letter case: README.txt and readme.txt"},
        // A directory renamed: the directories collide before the files below them.
        {tree_of({"Lib/x.dll"}), tree_of({"lib/x.dll"}), "paths differ only in letter case: Lib and lib"},
        // A directory of one spelling and a file of another.
        {tree_of({"a/Data/x"}), tree_of({"a/data"}), "paths differ only in letter case: a/Data and a/data"},
        // One tree that holds both spellings (made on a file system that tells them apart).
        {tree_of({"k", "x.DLL", "x.dll"}), tree_of({"k"}), "paths differ only in letter case: x.DLL and x.dll"},
        {tree_of({"\xC3\xA9"}), tree_of({"\xC3\x89"}), "paths differ only in letter case: \xC3\x89 and \xC3\xA9"},
        // Of two colliding pairs, the one whose smaller path comes first in byte order.
        {tree_of({"b", "Z"}), tree_of({"B", "z"}), "paths differ only in letter case: B and b"},
        {tree_of({"m/q", "m/Q", "A/n"}), tree_of({"a/n"}), "paths differ only in letter case: A and a"},
        // Three spellings: the smallest two.
        {tree_of({"Ab", "aB"}), tree_of({"AB"}), "paths differ only in letter case: AB and Ab"},
        {tree_of({"stra\xC3\x9F" "e"}), tree_of({"STRASSE"}), ""},
        {tree_of({"same", "Dir/x"}), tree_of({"same", "Dir/y"}), ""},
        {tree_of({"a-b", "a_b"}), tree_of({"a.b"}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Result<void> checked = check_no_letter_case_collision(union_of_trees(c.old_tree, c.new_tree));
        if (c.error.empty())
            EXPECT_TRUE(checked.has_value()) << checked.error().message;
        else
            EXPECT_EQ(checked, Result<void>(fail(ErrorKind::data, c.error)));
    }
}

}  // namespace
}  // namespace pelk

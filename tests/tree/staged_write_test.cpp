#include "tree/staged_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_tree.h"
#include "tree/relative_path.h"

namespace pelk {
namespace {

using pelk::testing::TempTree;

TEST(StagingPath, ReplacesTheLastExtensionOfTheNameWithTheTemporaryName) {
    struct StagingCase {
        std::string destination;
        std::uint64_t sequence;
        std::string staged;
    };
    const std::string s(1, NATIVE_SEPARATOR);
    const std::vector<StagingCase> cases = {
        {"app.dll", 7, "app.pelk-delta-7.tmp"},
        {"data.tar.gz", 7, "data.tar.pelk-delta-7.tmp"},
        {"README", 7, "README.pelk-delta-7.tmp"},
        {".config", 7, ".config.pelk-delta-7.tmp"},
        {".config.json", 7, ".config.pelk-delta-7.tmp"},
        {"..x", 7, "..pelk-delta-7.tmp"},
        {"name.", 7, "name.pelk-delta-7.tmp"},
        {"app.dll", 0, "app.pelk-delta-0.tmp"},
        {"app.dll", 18446744073709551615ull, "app.pelk-delta-18446744073709551615.tmp"},
        {"root" + s + "sub" + s + "app.dll", 12, "root" + s + "sub" + s + "app.pelk-delta-12.tmp"},
        {"dir.d" + s + "README", 3, "dir.d" + s + "README.pelk-delta-3.tmp"},
        {"dir" + s + ".config", 3, "dir" + s + ".config.pelk-delta-3.tmp"},
    };
    for (const StagingCase& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(staging_path(c.destination, c.sequence), c.staged);
    }
}

TEST(StageAndCommit, CreatesMissingDirectoriesAndLeavesOnlyTheDestination) {
    TempTree tree;
    const std::string destination = tree.path("new/deeper/app.dll");
    ASSERT_TRUE(stage_and_commit(destination, as_bytes("content"), 4).has_value());
    EXPECT_EQ(tree.read("new/deeper/app.dll"), "content");
    EXPECT_FALSE(tree.exists("new/deeper/app.pelk-delta-4.tmp"));
}

TEST(StageAndCommit, ReplacesAnExistingFileAndCommitsEmptyContent) {
    TempTree tree;
    tree.write("app.dll", "old content");
    ASSERT_TRUE(stage_and_commit(tree.path("app.dll"), as_bytes("new"), 0).has_value());
    EXPECT_EQ(tree.read("app.dll"), "new");
    ASSERT_TRUE(stage_and_commit(tree.path("app.dll"), {}, 1).has_value());
    EXPECT_EQ(tree.read("app.dll"), "");
    ASSERT_TRUE(stage_and_commit(tree.path("empty.dat"), {}, 2).has_value());
    EXPECT_EQ(tree.read("empty.dat"), "");
    EXPECT_TRUE(tree.exists("empty.dat"));
}

TEST(StageAndCommit, StopsAtALeftoverStagingFileWithoutTouchingAnything) {
    TempTree tree;
    tree.write("app.dll", "old");
    const std::string leftover = tree.write("app.pelk-delta-5.tmp", "leftover");
    EXPECT_EQ(stage_and_commit(tree.path("app.dll"), as_bytes("new"), 5).error().message,
              "temporary file already exists: " + leftover);
    EXPECT_EQ(tree.read("app.dll"), "old");
    EXPECT_EQ(tree.read("app.pelk-delta-5.tmp"), "leftover");
}

TEST(StageAndCommit, NamesThatShareAStemStageApartByTheirSequenceNumbers) {
    TempTree tree;
    tree.write("app.pelk-delta-1.tmp", "left by app.dll");
    EXPECT_FALSE(stage_and_commit(tree.path("app.exe"), as_bytes("exe"), 1).has_value());
    ASSERT_TRUE(stage_and_commit(tree.path("app.exe"), as_bytes("exe"), 2).has_value());
    EXPECT_EQ(tree.read("app.exe"), "exe");
}

TEST(StagedFile, ContentLeftUncommittedIsRemovedWithTheDirectoriesMadeForIt) {
    TempTree tree;
    tree.make_directory("kept");
    {
        StagedFile staged(tree.path("kept/new/deeper/app.dll"), 0);
        ASSERT_TRUE(staged.write(as_bytes("produced, then refused by its digest")));
        EXPECT_TRUE(tree.exists("kept/new/deeper/app.pelk-delta-0.tmp"));
    }
    EXPECT_FALSE(tree.exists("kept/new"));
    EXPECT_TRUE(tree.exists("kept"));

    // Pieces that are committed stand under the destination's name, whole.
    StagedFile staged(tree.path("kept/new/app.dll"), 1);
    ASSERT_TRUE(staged.write(as_bytes("one, ")));
    ASSERT_TRUE(staged.write({}));
    ASSERT_TRUE(staged.write(as_bytes("two")));
    ASSERT_TRUE(staged.commit());
    EXPECT_EQ(tree.read("kept/new/app.dll"), "one, two");
    EXPECT_FALSE(tree.exists("kept/new/app.pelk-delta-1.tmp"));
}

}  // namespace
}  // namespace pelk

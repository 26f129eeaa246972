/*
 * Checks staged writing where no system call is made to fail: how the staging name is formed, how
 * long it may be, and what a commit or an abandoned write leaves on disk. The name tests compare
 * text and results from tables. The others run stage_and_commit or a StagedFile in a TempTree and
 * then read the destination and look for the staging file. A sequence number goes into each
 * staging name, and a path that is already taken under that number stops the call.
 */
#include "tree/staged_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "temp_tree.h"
#include "tree/relative_path.h"

namespace pelk {
namespace {

using pelk::testing::TempTree;

// The extension starts at the last dot of the last component, unless that dot is the name's first
// character: ".config" keeps its whole name, while ".config.json" loses ".json". In "..x" the last
// dot is the second character, so the stem is "." and the result starts with two dots. A dot in a
// directory name, as in "dir.d", does not count.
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

// times counts pieces, not bytes: 238 times a two-byte character gives 476 bytes.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A staging name of 255 UTF-16 units is the longest Windows holds, and 256 is one too many, however
// the units are made: the stem, the sequence's digits, characters of one unit and of two, with
// the directories above not counted.
TEST(CheckStagingName, AcceptsANameOf255UnitsAndRefusesOneOf256) {
    struct Case {
        std::string name;
        std::string relative_path;
        std::uint64_t sequence;
        bool fits;
    };
    // The 36 is 12 for ".pelk-delta-", 20 digits and 4 for ".tmp", so a stem of 219 units gives
    // 255 and one of 220 gives 256.
    const std::uint64_t longest_sequence = 18446744073709551615ull;  // ".pelk-delta-{20 digits}.tmp": 36
    const std::string e_acute = "\xC3\xA9";                              // two bytes, one unit
    const std::string g_clef = "\xF0\x9D\x84\x9E";                      // four bytes, two units
    // Each directory name is longer than 255 by itself, so the case that fits shows that only the
    // last component is measured.
    const std::string deep = repeated("d", 300) + "/" + repeated("e", 300) + "/";
    // With sequence 7 a stem of 238 gives 238 + 17 = 255 units; sequence 10 has one digit more, so
    // 237 is the longest stem there. The limit applies to the staging name, not the original: 200
    // + 1 + 54 characters shrink to 200 + 17 once the extension is replaced. 119 clefs make 238
    // units, and one "n" more tips the name over.
    const std::vector<Case> cases = {
        // "{stem}.pelk-delta-7.tmp": the stem and 17 units
        {"an extension replaced, 255", repeated("n", 238) + ".dll", 7, true},
        {"an extension replaced, 256", repeated("n", 239) + ".dll", 7, false},
        {"no extension, 255", repeated("n", 238), 7, true},
        {"no extension, 256", repeated("n", 239), 7, false},
        {"a long extension replaced by a shorter one", repeated("s", 200) + "." + repeated("x", 54), 7, true},
        {"the longest sequence, 255", repeated("n", 219) + ".dll", longest_sequence, true},
        {"the longest sequence, 256", repeated("n", 220) + ".dll", longest_sequence, false},
        {"a sequence of two digits, 255", repeated("n", 237) + ".dll", 10, true},
        {"a sequence of two digits, 256", repeated("n", 238) + ".dll", 10, false},
        {"characters of one unit in two bytes, 255", repeated(e_acute, 238) + ".dll", 7, true},
        {"characters of one unit in two bytes, 256", repeated(e_acute, 239) + ".dll", 7, false},
        {"characters of two units, 255", repeated(g_clef, 119) + ".dll", 7, true},
        {"characters of two units, 256", repeated(g_clef, 119) + "n.dll", 7, false},
        {"below long directories, 255", deep + repeated("n", 238) + ".dll", 7, true},
        {"below long directories, 256", deep + repeated("n", 239) + ".dll", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> checked = check_staging_name(c.relative_path, c.sequence);
        // Both outcomes become one string, so a mismatch prints the actual error message instead
        // of a bare true or false.
        EXPECT_EQ(checked ? "fits" : checked.error().message, c.fits ? "fits" : "file name too long: " + c.relative_path);
    }
}

TEST(StageAndCommit, CreatesMissingDirectoriesAndLeavesOnlyTheDestination) {
    TempTree tree;
    const std::string destination = tree.path("new/deeper/app.dll");
    ASSERT_TRUE(stage_and_commit(destination, as_bytes("content"), 4).has_value());
    EXPECT_EQ(tree.read("new/deeper/app.dll"), "content");
    // The staging file was renamed to the destination, so nothing may remain under its temporary
    // name.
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
    // TempTree::read gives an empty string for a missing file too, so this check is what tells an
    // empty file from none.
    EXPECT_TRUE(tree.exists("empty.dat"));
}

// A file found at the staging path may hold someone else's content, so the call neither overwrites
// nor removes it, and the destination stays as it was.
TEST(StageAndCommit, StopsAtALeftoverStagingFileWithoutTouchingAnything) {
    TempTree tree;
    tree.write("app.dll", "old");
    const std::string leftover = tree.write("app.pelk-delta-5.tmp", "leftover");
    EXPECT_EQ(stage_and_commit(tree.path("app.dll"), as_bytes("new"), 5).error().message,
              "temporary file already exists: " + leftover);
    EXPECT_EQ(tree.read("app.dll"), "old");
    EXPECT_EQ(tree.read("app.pelk-delta-5.tmp"), "leftover");
}

// app.dll and app.exe both shorten to the stem "app", so with sequence 1 they share
// "app.pelk-delta-1.tmp" and the second is refused. Sequence 2 gives a free path, which is why
// files staged side by side need different numbers.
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
        // The inner scope ends without a commit, so the destructor has to do the cleanup.
        StagedFile staged(tree.path("kept/new/deeper/app.dll"), 0);
        ASSERT_TRUE(staged.write(as_bytes("produced, then refused by its digest")));
        // Shows that the staging file really was on disk, so its absence after the scope means it
        // was removed.
        EXPECT_TRUE(tree.exists("kept/new/deeper/app.pelk-delta-0.tmp"));
    }
    // "new" and "deeper" were made by the write and go with it; "kept" stood before and stays.
    EXPECT_FALSE(tree.exists("kept/new"));
    EXPECT_TRUE(tree.exists("kept"));

    // Pieces that are committed stand under the destination's name, whole.
    StagedFile staged(tree.path("kept/new/app.dll"), 1);
    ASSERT_TRUE(staged.write(as_bytes("one, ")));
    // An empty piece between two others must neither end the content nor change it.
    ASSERT_TRUE(staged.write({}));
    ASSERT_TRUE(staged.write(as_bytes("two")));
    ASSERT_TRUE(staged.commit());
    EXPECT_EQ(tree.read("kept/new/app.dll"), "one, two");
    EXPECT_FALSE(tree.exists("kept/new/app.pelk-delta-1.tmp"));
}

}  // namespace
}  // namespace pelk

// The installed tree as the updater finds it on a user's machine: folders that Explorer has
// shown, files that an installer wrote in another letter case, and several faults at once. Runs
// are made in process, so that the file-system layer's call table can watch them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apply/apply_sweep.h"
#include "cli/cli_fixture.h"
#include "tree/letter_case.h"
#include "tree/reads_below.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

const TreeContents FROM = {{"app.exe", sample_binary(40000)}, {"k.txt", "old k\n"}, {"sub/lib.dll", "old lib\n"}};

TreeContents to_release() {
    TreeContents to = FROM;
    to["app.exe"][1000] ^= 1;
    to["k.txt"] = "new k, patched from the old one\n";
    to["sub/lib.dll"] = "new lib\n";
    return to;
}

// The names of a directory's entries as the file system spells them.
std::vector<std::string> names_in(const stdfs::path& directory) {
    std::vector<std::string> names;
    for (const auto& item : stdfs::directory_iterator(directory)) names.push_back(utf8_text(item.path().filename().u8string()));
    std::sort(names.begin(), names.end());
    return names;
}

using InstalledTree = CliTest;

TEST_F(InstalledTree, ExplorersFilesAreLeftAloneAndCountedNowhere) {
    prepare_update(FROM, to_release());
    const TreeContents litter = {{"Thumbs.db", "thumbnail cache"}, {"desktop.ini", "[.ShellClassInfo]\r\n"},
                                 {"sub/THUMBS.DB", "another cache"}, {"sub/ehthumbs.db", "media cache"}};
    write_tree(root_ / "base", litter);

    const ApplyOutcome run = apply_in_process(path("base"), path("bundle"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, APPLIED_LINE);
    TreeContents want = to_release();
    want.insert(litter.begin(), litter.end());
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), want), "");
}

// Each check that needs no file content comes before the first file is read, so the first of
// several foreign files is named at once, whatever else is wrong with the tree.
TEST_F(InstalledTree, TheFirstForeignFileIsNamedBeforeAnyFileIsRead) {
    prepare_update(FROM, to_release());
    write_file(root_ / "base" / "k.txt", "edited, which only a digest would show\n");
    write_tree(root_ / "base", {{"a.log", "1"}, {"b.log", "2"}, {"sub/c.log", "3"}, {"z.cfg", "4"}});
    const TreeContents before = everything();

    std::optional<ApplyOutcome> run;
    {
        const pelk::testing::ReadsBelow reads(path("base"));
        run = apply_in_process(path("base"), path("bundle"));
        EXPECT_EQ(reads.count(), 0u);
    }
    EXPECT_EQ(single_error_message(run->err), "unexpected target file: a.log");
    EXPECT_EQ(tree_difference(everything(), before), "");
}

// Where names ignore case (Windows), a file that an installer left as K.TXT is the entry k.txt,
// and its new content stands under the manifest's spelling; where case counts, K.TXT is another
// file and stays foreign.
TEST_F(InstalledTree, AFileInAnotherLetterCaseIsTheEntrysFileWhereNamesIgnoreCase) {
    prepare_update(FROM, to_release());
    stdfs::rename(root_ / "base" / "k.txt", root_ / "base" / "K.TXT");
    stdfs::rename(root_ / "base" / "sub" / "lib.dll", root_ / "base" / "sub" / "LIB.DLL");

    const ApplyOutcome run = apply_in_process(path("base"), path("bundle"));
    if constexpr (!FILE_NAMES_IGNORE_CASE) {
        EXPECT_EQ(single_error_message(run.err), "unexpected target file: K.TXT");
        return;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, APPLIED_LINE);
    EXPECT_EQ(names_in(root_ / "base"), (std::vector<std::string>{"app.exe", "k.txt", "sub"}));
    EXPECT_EQ(names_in(root_ / "base" / "sub"), std::vector<std::string>{"lib.dll"});
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), to_release()), "");
}

}  // namespace
}  // namespace pelk::test

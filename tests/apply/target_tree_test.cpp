// Which files of a scanned tree the gate and the final check judge, and under which entry path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply/target_tree.h"

namespace pelk {
namespace {

// Entries get a path and nothing else, in the order given, so whatever a test expects of them can
// rest only on names, not on actions, sizes or digests.
DeltaManifest manifest_of(const std::vector<std::string>& paths) {
    DeltaManifest manifest;
    for (const std::string& path : paths) {
        FileEntry entry;
        entry.path = path;
        manifest.files.push_back(std::move(entry));
    }
    return manifest;
}

// Full paths are the relative ones behind "root/", so that a re-keyed file shows its own name.
TreeFileMap scanned(const std::vector<std::string>& paths) {
    TreeFileMap tree;
    for (const std::string& path : paths) tree.emplace(path, "root/" + path);
    return tree;
}

TEST(ShellLitter, IsExplorersOwnFilesInAnyCaseAtAnyDepth) {
    for (const char* path : {"Thumbs.db", "thumbs.db", "sub/THUMBS.DB", "a/b/ehthumbs.db", "desktop.ini", "x/Desktop.INI"})
        EXPECT_TRUE(is_shell_litter(path)) << path;
    // Near misses: the whole last component has to match, so a longer name around a litter name
    // does not count, nor does a file inside a directory called Thumbs.db, nor the staging name of
    // a desktop.ini.
    for (const char* path : {"Thumbs.db.bak", "myThumbs.db", "Thumbs.db/readme.txt", "desktop.ini.pelk-delta-3.tmp", "ini"})
        EXPECT_FALSE(is_shell_litter(path)) << path;
}

TEST(InstalledFiles, LeavesOutLitterNoEntryNamesAndTakesEntrySpellingsWhereCaseIsIgnored) {
    struct Case {
        const char* name;
        std::vector<std::string> tree;
        std::vector<std::string> entries;
        // Passed in rather than taken from the platform, so both behaviours are tested wherever
        // the test runs.
        bool ignore_case;
        // The key is the path the file is judged under, the value the file as it was scanned; a
        // re-keyed file differs in the two.
        TreeFileMap want;
    };
    // Where two spellings compete for k.txt, K.TXT precedes K.txt in byte order ('T' is 0x54, 't'
    // is 0x74): it moves to the key k.txt, while K.txt keeps its own key and so remains visible as
    // a foreign file.
    const std::vector<Case> cases = {
        {"litter that no entry names is no installed file",
         {"Thumbs.db", "app.exe", "desktop.ini", "sub/THUMBS.DB"}, {"app.exe"}, false,
         {{"app.exe", "root/app.exe"}}},
        {"litter that an entry names is that entry's file",
         {"Thumbs.db", "app.exe"}, {"Thumbs.db", "app.exe"}, false,
         {{"Thumbs.db", "root/Thumbs.db"}, {"app.exe", "root/app.exe"}}},
        {"another case stays foreign where case counts",
         {"K.TXT"}, {"k.txt"}, false, {{"K.TXT", "root/K.TXT"}}},
        {"another case is the entry's file where case is ignored, its own name kept",
         {"K.TXT", "Sub/Lib.DLL"}, {"k.txt", "sub/lib.dll"}, true,
         {{"k.txt", "root/K.TXT"}, {"sub/lib.dll", "root/Sub/Lib.DLL"}}},
        {"the exact spelling wins over another case",
         {"K.TXT", "k.txt"}, {"k.txt"}, true, {{"K.TXT", "root/K.TXT"}, {"k.txt", "root/k.txt"}}},
        {"of two other spellings the first takes the entry's, the second stays as it is",
         {"K.TXT", "K.txt"}, {"k.txt"}, true, {{"K.txt", "root/K.txt"}, {"k.txt", "root/K.TXT"}}},
        {"litter in another case than an entry's is that entry's file",
         {"THUMBS.DB"}, {"Thumbs.db"}, true, {{"Thumbs.db", "root/THUMBS.DB"}}},
        {"a name that differs by more than case is no entry's",
         {"k.txt.old"}, {"k.txt"}, true, {{"k.txt.old", "root/k.txt.old"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole maps also catches a file dropped or listed twice under different keys.
        EXPECT_EQ(installed_files(scanned(c.tree), manifest_of(c.entries), c.ignore_case), c.want);
    }
}

}  // namespace
}  // namespace pelk

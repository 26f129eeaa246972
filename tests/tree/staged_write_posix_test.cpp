/*
 * Drives staged writing through chosen failures of single POSIX calls and checks what is left on
 * disk. A test fills a TempTree, takes a ScopedCalls and swaps entries of its call table for
 * lambdas that fail or record, then runs stage_and_commit, or StagedFile's write and commit piece
 * by piece. The fault-injecting tests put the real calls back before they look at the error
 * message, the staging file, the destination and the directories. The tree has to be prepared
 * before the fault goes in, and the staging path worked out with the same sequence number as the
 * call under test.
 */
#include "tree/staged_write.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "posix_support.h"
#include "temp_tree.h"

namespace pelk {
namespace {

using pelk::testing::os_text;
using pelk::testing::ScopedCalls;
using pelk::testing::TempTree;

// The replacements are lambdas without captures, as plain function pointers require, so they reach
// the real call through this function. Going through the replaced table entry would lead back into
// the replacement itself.
const fs::PosixCalls& real() { return fs::real_posix_calls(); }

// The old file is never removed on its own: the rename replaces it, so there is always a file at
// the destination.
TEST(StageAndCommit, FlushesTheStagingFileThenRenamesItOverTheOldFile) {
    TempTree tree;
    tree.write("app.dll", "old");
    ScopedCalls scoped;
    // Static because a lambda without captures cannot name an automatic local. It outlives the
    // test, so it is cleared first in case the test runs again in the same process.
    static std::vector<std::string> trace;
    trace.clear();
    scoped.calls().fsync = [](int fd) {
        trace.emplace_back("fsync");
        return real().fsync(fd);
    };
    scoped.calls().unlink = [](const char* path) {
        trace.emplace_back("unlink");
        return real().unlink(path);
    };
    scoped.calls().rename = [](const char* from, const char* to) {
        trace.emplace_back("rename");
        return real().rename(from, to);
    };
    ASSERT_TRUE(stage_and_commit(tree.path("app.dll"), as_bytes("new"), 0).has_value());
    // The whole list is compared, so an unlink at any point, a second flush or a rename before the
    // flush would fail here.
    EXPECT_EQ(trace, (std::vector<std::string>{"fsync", "rename"}));
    EXPECT_EQ(tree.read("app.dll"), "new");
}

// On POSIX a rename needs write permission on the directory, not on the file it replaces, so mode
// 0444 on the old file does not stand in the way.
TEST(StageAndCommit, ReplacesAReadOnlyDestination) {
    TempTree tree;
    const std::string destination = tree.write("app.dll", "old");
    ASSERT_EQ(::chmod(destination.c_str(), 0444), 0);
    ASSERT_TRUE(stage_and_commit(destination, as_bytes("new"), 0).has_value());
    EXPECT_EQ(tree.read("app.dll"), "new");
}

// A tree with an old destination, a fault, and what each step leaves on disk when it fails: the
// staging file this call created is removed again, and a destination that the rename could not
// replace keeps its old content.
struct CommitFault {
    std::string name;
    std::string destination;  // relative
    // Runs while the real calls are still in place.
    void (*prepare)(const TempTree&);
    void (*inject)(fs::PosixCalls&);
    std::string message;  // "{d}" stands for the destination's path, "{s}" for the staging path
    // "link" stands for a symbolic link left at the staging path.
    std::string staging_left;  // content, or "-" for no staging file
    // "dir" stands for a directory left at the destination.
    std::string destination_left;  // content, or "-" for no file at the destination
};

// For cases where the prepared tree alone makes the step fail.
void no_fault(fs::PosixCalls&) {}

// Replaces the first occurrence of each mark and passes over a mark the text lacks. "{parent}" is
// not known here; the test that uses it fills it in itself.
std::string expand(std::string text, const std::string& destination, const std::string& staging) {
    for (const auto& [mark, value] : {std::pair{std::string("{d}"), destination}, std::pair{std::string("{s}"), staging}})
        if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
    return text;
}

TEST(StageAndCommit, EachFailingStepLeavesWhatItsPredecessorsMadeAndNamesItsPath) {
    // The first two cases differ in how deep the blocking file lies. For "file/app.dll" the parent
    // "file" is itself a regular file, so mkdir finds the name taken: EEXIST. For
    // "file/sub/app.dll" a component above the parent is a file, so mkdir gives ENOTDIR.
    const std::vector<CommitFault> cases = {
        {"a file where the parent directory should be", "file/app.dll",
         [](const TempTree& t) { t.write("file", "in the way"); }, no_fault,
         "create directory {parent}: " + os_text(EEXIST), "-", "-"},
        {"parent directory below a file", "file/sub/app.dll",
         [](const TempTree& t) { t.write("file", "in the way"); }, no_fault,
         "create directory {parent}: " + os_text(ENOTDIR), "-", "-"},
        {"whether the parent directory stands cannot be told", "new/app.dll", [](const TempTree&) {},
         [](fs::PosixCalls& calls) {
             calls.stat = [](const char* path, struct stat* out) {
                 // Fails for the parent directory alone. EACCES, unlike ENOENT, does not say that
                 // the directory is missing, so the step has to report it.
                 if (!std::string_view(path).ends_with("/new")) return real().stat(path, out);
                 errno = EACCES;
                 return -1;
             };
         },
         "create directory {parent}: " + os_text(EACCES), "-", "-"},
        {"whether the staging path is free cannot be told", "app.dll", [](const TempTree& t) { t.write("app.dll", "old"); },
         [](fs::PosixCalls& calls) {
             calls.stat = [](const char* path, struct stat* out) {
                 // The text matches the staging name made with sequence 9, the number the loop
                 // below passes; other paths get the real answer.
                 if (!std::string_view(path).ends_with(".pelk-delta-9.tmp")) return real().stat(path, out);
                 errno = EIO;
                 return -1;
             };
         },
         "create {s}: " + os_text(EIO), "-", "old"},
        {"dangling link at the staging path", "app.dll",
         [](const TempTree& t) {
             t.write("app.dll", "old");
             // stat follows the link and finds nothing, so the path looks free, yet creating the
             // file there is expected to fail with EEXIST. The link was not made by this call, so
             // it has to stay.
             pelk::testing::make_symlink(t.path("nowhere"), t.path("app.pelk-delta-9.tmp"));
         },
         no_fault, "create {s}: " + os_text(EEXIST), "link", "old"},
        {"disk full while writing the staging file", "app.dll", [](const TempTree& t) { t.write("app.dll", "old"); },
         [](fs::PosixCalls& calls) {
             // By the first write the staging file exists already, so this case shows that it is
             // removed again.
             calls.write = [](int, const void*, size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         },
         "write {s}: " + os_text(ENOSPC), "-", "old"},
        {"a directory at the destination", "app.dll", [](const TempTree& t) { t.make_directory("app.dll"); },
         no_fault, "replace {d}: " + os_text(EISDIR), "-", "dir"},
        {"rename refused", "app.dll", [](const TempTree& t) { t.write("app.dll", "old"); },
         [](fs::PosixCalls& calls) {
             // Fails at the last step, with the new content fully staged: the staging file must go
             // and the old file must keep its content.
             calls.rename = [](const char*, const char*) {
                 errno = EACCES;
                 return -1;
             };
         },
         "replace {d}: " + os_text(EACCES), "-", "old"},
    };
    for (const CommitFault& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        c.prepare(tree);
        ScopedCalls scoped;
        c.inject(scoped.calls());
        const std::string destination = tree.path(c.destination);
        const std::string staging = staging_path(destination, 9);
        const std::string parent = destination.substr(0, destination.rfind('/'));
        std::string expected = expand(c.message, destination, staging);
        // 8 is the length of "{parent}". For "file/app.dll" the value put in is the tree's path of
        // "file".
        if (const auto at = expected.find("{parent}"); at != std::string::npos) expected.replace(at, 8, parent);

        const auto committed = stage_and_commit(destination, as_bytes("new"), 9);
        scoped.calls() = real();
        EXPECT_EQ(committed.error().message, expected);

        struct stat st {};
        // lstat does not follow links, so a dangling link counts as present; stat would report it
        // as missing.
        const bool staging_exists = ::lstat(staging.c_str(), &st) == 0;
        if (c.staging_left == "-") {
            EXPECT_FALSE(staging_exists);
        } else if (c.staging_left == "link") {
            EXPECT_TRUE(staging_exists && S_ISLNK(st.st_mode));
        } else {
            EXPECT_EQ(tree.read(staging_path(c.destination, 9)), c.staging_left);
        }
        if (c.destination_left == "-") {
            EXPECT_FALSE(tree.exists(c.destination));
        } else if (c.destination_left == "dir") {
            // Renaming a file onto a directory fails with EISDIR, so the directory is still there.
            EXPECT_TRUE(std::filesystem::is_directory(pelk::testing::utf8_path(destination)));
        } else {
            EXPECT_EQ(tree.read(c.destination), c.destination_left);
        }
    }
}

// Content that arrives in pieces: a failure after the first piece is on disk, or at the flush,
// leaves neither a staging file nor the directories made for it.
TEST(StagedFile, AFailureWhileWritingInPiecesLeavesNothingItCreated) {
    struct PieceFault {
        std::string name;
        void (*inject)(fs::PosixCalls&);
        std::string message;  // "{s}" stands for the staging path
    };
    const std::vector<PieceFault> cases = {
        {"disk full at the second piece",
         [](fs::PosixCalls& calls) {
             calls.write = [](int fd, const void* buffer, size_t count) -> ssize_t {
                 // Counts across calls: the first piece raises it to 1 and is really written, the
                 // second raises it to 2 and fails. Going back to 0 lets a repeated run fail at
                 // its second piece too.
                 static int writes = 0;
                 if (++writes == 2) {
                     writes = 0;
                     errno = ENOSPC;
                     return -1;
                 }
                 return real().write(fd, buffer, count);
             };
         },
         "write {s}: " + os_text(ENOSPC)},
        {"flush fails", [](fs::PosixCalls& calls) {
             // Both pieces are written before this is reached in commit(). The expected message
             // still names the staging file and says "write".
             calls.fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         "write {s}: " + os_text(EIO)},
    };
    for (const PieceFault& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string destination = tree.path("new/deeper/app.dll");
        const std::string staging = staging_path(destination, 3);
        ScopedCalls scoped;
        c.inject(scoped.calls());
        StagedFile staged(destination, 3);
        // Each step runs only if the one before succeeded, so result holds the first failure.
        auto result = staged.write(as_bytes("first piece, "));
        if (result) result = staged.write(as_bytes("second piece"));
        if (result) result = staged.commit();
        scoped.calls() = real();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, expand(c.message, destination, staging));
        // staged is still alive here, so the failing call itself did the cleanup, not the
        // destructor. Looking for "new", the topmost directory made, covers "deeper" and the
        // staging file as well.
        EXPECT_FALSE(tree.exists("new"));
    }
}

// Found by the failing-call sweep: new directories are made from the top down, and when a
// deeper one cannot be made, the ones above it that this call did make go again too.
TEST(StagedFile, ADirectoryThatCannotBeMadeTakesTheOnesMadeAboveItAlong) {
    TempTree tree;
    tree.write("bin/app.dll", "old");
    const std::string destination = tree.path("bin/plugins/net/http.dll");
    ScopedCalls scoped;
    // "net" is tried first and missing; once "plugins" above it is made, the disk fails.
    scoped.calls().mkdir = [](const char* path, mode_t mode) {
        const std::string_view name = path;
        struct stat st {};
        const std::string plugins(name.substr(0, name.rfind('/')));
        // Fails only for "net", and only once its parent stands. The earlier attempt, with
        // "plugins" missing, goes to the real mkdir and fails there by itself, which is what sends
        // the code up to make "plugins".
        if (!name.ends_with("/net") || real().stat(plugins.c_str(), &st) != 0) return real().mkdir(path, mode);
        errno = EIO;
        return -1;
    };
    StagedFile staged(destination, 4);
    const auto written = staged.write(as_bytes("new"));
    scoped.calls() = real();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "create directory " + tree.path("bin/plugins/net") + ": " + os_text(EIO));
    // "plugins" was made by this call and has to go, even though staged has not been destroyed
    // yet. "bin" was there before and keeps its file.
    EXPECT_FALSE(tree.exists("bin/plugins"));
    EXPECT_EQ(tree.read("bin/app.dll"), "old");
}

}  // namespace
}  // namespace pelk

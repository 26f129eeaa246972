/*
 * Checks which step of a guarded read turns a bad path away, using real file-system objects and a
 * system-call table with single entries swapped. The error text tells the steps apart: the guard's
 * own refusal, "read metadata" for a failed lstat, and "read" for a failed open or read.
 * ScopedCalls is declared after the tree, so the table is restored before the tree is destroyed.
 */
#include "tree/guarded_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix_support.h"
#include "temp_tree.h"

namespace pelk {
namespace {

using pelk::testing::os_text;
using pelk::testing::ScopedCalls;
using pelk::testing::TempTree;

const fs::PosixCalls& real() { return fs::real_posix_calls(); }

// Every object at the path that must never be read, in a tree holding all of them.
class UnsafeObjects : public ::testing::Test {
protected:
    void SetUp() override {
        tree.write("small", "abc");
        tree.make_directory("dir");
        pelk::testing::make_symlink(tree.path("small"), tree.path("link_to_small"));
        pelk::testing::make_symlink(tree.path("dir"), tree.path("link_to_dir"));
        pelk::testing::make_symlink(tree.path("nowhere"), tree.path("dangling"));
        pelk::testing::make_fifo(tree.path("fifo"));
        pelk::testing::make_socket(tree.path("socket"));
        // One byte past the limit is the smallest size the guard must refuse.
        pelk::testing::make_sparse_file(tree.path("over_2GiB"), MAX_TREE_FILE_BYTES + 1);
    }
    const std::vector<std::string> names = {"dir",  "link_to_small", "link_to_dir", "dangling",
                                            "fifo", "socket",        "over_2GiB"};
    TempTree tree;
};

TEST_F(UnsafeObjects, ReadGuardedFileRefusesEachBeforeOpeningIt) {
    ScopedCalls scoped;
    // Static because the lambda below captures nothing; the reset keeps a repeated run from
    // starting at the old count.
    static int opened;
    opened = 0;
    scoped.calls().open = [](const char* path, int flags, mode_t mode) {
        ++opened;
        // Going through the swapped table here would call this lambda again without end.
        return real().open(path, flags, mode);
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_guarded_file(tree.path(name)).error(), "file is absent, unsafe, or too large: " + tree.path(name));
    }
    // Zero opens matters most for the FIFO, where a plain open for reading blocks until a writer
    // appears.
    EXPECT_EQ(opened, 0);
}

TEST(ReadGuardedFile, AFileOfExactly2GiBPassesTheGuard) {
    TempTree tree;
    pelk::testing::make_sparse_file(tree.path("exactly_2GiB"), MAX_TREE_FILE_BYTES);
    // The open is refused so that the guard's decision shows without reading 2 GiB: a file the
    // guard let through fails at the read, with the read's message.
    ScopedCalls scoped;
    scoped.calls().open = [](const char*, int, mode_t) {
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(read_guarded_file(tree.path("exactly_2GiB")).error(),
              "read " + tree.path("exactly_2GiB") + ": " + os_text(EACCES));
}

TEST(ReadGuardedFile, ReportsMetadataAndReadFailuresWithTheSystemsText) {
    TempTree tree;
    const std::string path = tree.write("file", "abc");
    EXPECT_EQ(read_guarded_file(tree.path("missing")).error(),
              "read metadata " + tree.path("missing") + ": " + os_text(ENOENT));
    EXPECT_EQ(verify_file(tree.path("missing"), "", std::nullopt).error(),
              "read metadata " + tree.path("missing") + ": " + os_text(ENOENT));

    ScopedCalls scoped;
    scoped.calls().read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(read_guarded_file(path).error(), "read " + path + ": " + os_text(EIO));
    // The failing read entry stays in place, so getting EACCES instead of EIO shows that metadata
    // is consulted first.
    scoped.calls().lstat = [](const char*, struct stat*) {
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(read_guarded_file(path).error(), "read metadata " + path + ": " + os_text(EACCES));
}

}  // namespace
}  // namespace pelk

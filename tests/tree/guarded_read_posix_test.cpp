#include "tree/guarded_read.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// Each object is opened (without following a link or waiting on a FIFO), judged by its handle and
// refused without a byte read from it; every descriptor is closed again.
TEST_F(UnsafeObjects, ReadGuardedFileRefusesEachWithoutReadingFromIt) {
    ScopedCalls scoped;
    static int opened, closed, reads;
    opened = closed = reads = 0;
    scoped.calls().open = [](const char* path, int flags, mode_t mode) {
        const int fd = real().open(path, flags, mode);
        opened += fd >= 0;
        return fd;
    };
    scoped.calls().close = [](int fd) {
        ++closed;
        return real().close(fd);
    };
    scoped.calls().pread = [](int fd, void* buffer, size_t count, off_t offset) {
        ++reads;
        return real().pread(fd, buffer, count, offset);
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_guarded_file(tree.path(name)).error().message, "file is absent, unsafe, or too large: " + tree.path(name));
    }
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(closed, opened);
}

// What stands at the path when it is opened is what is judged and read: an object put there in
// place of the file just before the open is refused as if it had been there all along, and a file
// that grows while it is read is read as it now is, or refused once it passes the limit.
TEST(ReadFileWithin, JudgesAndReadsWhatTheOpenFound) {
    constexpr std::uint64_t limit = 100;
    static std::string swapped_in;  // what the open hook puts at the path: "link", "fifo", "larger"
    static std::string grows_by;    // what the first read hook appends to the file
    static std::string growing_path;
    struct SwapCase {
        std::string name;
        std::string swap;
        std::string growth;
        std::string expected;  // the content read, or "refused"
    };
    const std::vector<SwapCase> cases = {
        {"unchanged", "", "", "abc"},
        {"replaced by a link", "link", "", "refused"},
        {"replaced by a FIFO", "fifo", "", "refused"},
        {"replaced by a file over the limit", "larger", "", "refused"},
        {"grown within the limit while read", "", std::string(97, 'g'), "abc" + std::string(97, 'g')},
        {"grown past the limit while read", "", std::string(98, 'g'), "refused"},
    };
    TempTree tree;
    const std::string other = tree.write("other", "abc");
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.write("file", "abc");
        swapped_in = c.swap;
        grows_by = c.growth;
        ScopedCalls scoped;
        scoped.calls().open = [](const char* at, int flags, mode_t mode) {
            if (swapped_in.empty()) return real().open(at, flags, mode);
            std::filesystem::remove(at);
            if (swapped_in == "link") pelk::testing::make_symlink(std::filesystem::path(at).parent_path() / "other", at);
            if (swapped_in == "fifo") pelk::testing::make_fifo(at);
            if (swapped_in == "larger") pelk::testing::make_sparse_file(at, limit + 1);
            swapped_in.clear();
            return real().open(at, flags, mode);
        };
        growing_path = path;
        scoped.calls().pread = [](int fd, void* buffer, size_t count, off_t offset) {
            if (!grows_by.empty()) {
                const int writer = ::open(growing_path.c_str(), O_WRONLY | O_APPEND);
                EXPECT_EQ(::write(writer, grows_by.data(), grows_by.size()), static_cast<ssize_t>(grows_by.size()));
                ::close(writer);
                grows_by.clear();
            }
            return real().pread(fd, buffer, count, offset);
        };
        const auto content = read_file_within(path, limit, fs::WriteSharing::denied);
        if (c.expected == "refused") {
            ASSERT_FALSE(content);
            EXPECT_EQ(content.error().message, "file is absent, unsafe, or too large: " + path);
        } else {
            ASSERT_TRUE(content) << content.error().message;
            EXPECT_EQ(as_text(*content), c.expected);
        }
        std::filesystem::remove(path);
    }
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
    EXPECT_EQ(read_guarded_file(tree.path("exactly_2GiB")).error().message,
              "read " + tree.path("exactly_2GiB") + ": " + os_text(EACCES));
}

TEST(ReadGuardedFile, ReportsMetadataAndReadFailuresWithTheSystemsText) {
    TempTree tree;
    const std::string path = tree.write("file", "abc");
    EXPECT_EQ(read_guarded_file(tree.path("missing")).error().message,
              "read metadata " + tree.path("missing") + ": " + os_text(ENOENT));
    EXPECT_EQ(verify_file(tree.path("missing"), "", std::nullopt, tree.path("missing")).error().message,
              "read metadata " + tree.path("missing") + ": " + os_text(ENOENT));

    ScopedCalls scoped;
    scoped.calls().pread = [](int, void*, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(read_guarded_file(path).error().message, "read " + path + ": " + os_text(EIO));
    // A failed open is worded by the path's metadata: unreadable, or readable and the open's own.
    scoped.calls().open = [](const char*, int, mode_t) {
        errno = EPERM;
        return -1;
    };
    EXPECT_EQ(read_guarded_file(path).error().message, "read " + path + ": " + os_text(EPERM));
    scoped.calls().lstat = [](const char*, struct stat*) {
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(read_guarded_file(path).error().message, "read metadata " + path + ": " + os_text(EACCES));
}

}  // namespace
}  // namespace pelk

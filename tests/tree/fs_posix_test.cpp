/*
 * Runs the POSIX file-system layer against real files in a temporary tree and provokes failures by
 * replacing entries in its table of system calls. ScopedCalls hands a test that table and puts the
 * real entries back when it goes out of scope. The replacements are lambdas without captures, so
 * they share error codes and counters with their test through static variables, which have to be
 * set before use. A replacement that only counts, shortens or alters a call forwards to the real
 * table. Expected messages are built from the system's own text for an error code.
 */
#include "tree/fs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "posix_support.h"
#include "temp_tree.h"
#include "tree/fs_posix_calls.h"

namespace pelk::fs {
namespace {

using pelk::testing::os_text;
using pelk::testing::ScopedCalls;
using pelk::testing::TempTree;

// Replacements forward through this table and not through the one they are installed in, where
// they would call themselves without end.
const PosixCalls& real() { return real_posix_calls(); }

TEST(LinkMetadata, DescribesThePathItselfNeverALinksTarget) {
    TempTree tree;
    tree.write("file", "12345");
    tree.make_directory("dir");
    pelk::testing::make_symlink(tree.path("file"), tree.path("to_file"));
    pelk::testing::make_symlink(tree.path("dir"), tree.path("to_dir"));
    // The target is never created, so a lookup that followed this link would fail with ENOENT
    // instead of reporting a link.
    pelk::testing::make_symlink(tree.path("nowhere"), tree.path("dangling"));
    pelk::testing::make_fifo(tree.path("fifo"));
    pelk::testing::make_socket(tree.path("socket"));

    const std::vector<std::pair<std::string, EntryKind>> cases = {
        {"file", EntryKind::regular}, {"dir", EntryKind::directory}, {"to_file", EntryKind::link},
        {"to_dir", EntryKind::link},  {"dangling", EntryKind::link}, {"fifo", EntryKind::special},
        {"socket", EntryKind::special},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        const auto metadata = link_metadata(tree.path(name));
        // The check has to stop the test here, because the next line reads the value, which a
        // failed result does not hold.
        ASSERT_TRUE(metadata.has_value()) << metadata.error().message;
        EXPECT_EQ(metadata->kind, kind);
    }
    EXPECT_EQ(link_metadata(tree.path("file"))->size, 5u);
}

TEST(LinkMetadata, MissingPathIsTheSystemsNotFoundError) {
    TempTree tree;
    EXPECT_EQ(link_metadata(tree.path("missing")).error().message, os_text(ENOENT));
    // A missing parent gives the same ENOENT as a missing last name; ENOTDIR would need a parent
    // that exists and is no directory.
    EXPECT_EQ(link_metadata(tree.path("missing/below")).error().message, os_text(ENOENT));
}

TEST(PathExists, FollowsLinksAndTellsNothingThereFromWhatCannotBeTold) {
    TempTree tree;
    tree.write("file");
    pelk::testing::make_symlink(tree.path("file"), tree.path("to_file"));
    pelk::testing::make_symlink(tree.path("nowhere"), tree.path("dangling"));
    // A dangling link counts as absent because the question is about its target. The path below a
    // regular file fails with ENOTDIR, which is absence too and not an error.
    const std::vector<std::pair<std::string, bool>> present = {
        {tree.path("file"), true},       {tree.root(), true},           {tree.path("to_file"), true},
        {tree.path("dangling"), false},  {tree.path("missing"), false}, {tree.path("file/below"), false},
    };
    for (const auto& [path, exists] : present) {
        SCOPED_TRACE(path);
        EXPECT_EQ(path_exists(path), Result<bool>(exists));
    }

    // Only the system's "nothing there" is absence; any other failure is the error it is.
    ScopedCalls scoped;
    // A lambda without captures can read a static local but not an automatic one, so the code to
    // inject is kept here and changed for each row.
    static int injected;
    scoped.calls().stat = [](const char*, struct stat*) {
        errno = injected;
        return -1;
    };
    const struct {
        int code;
        std::optional<ErrorKind> kind;  // none: absent
    } failures[] = {{ENOENT, std::nullopt}, {ENOTDIR, std::nullopt}, {EACCES, ErrorKind::access}, {EIO, ErrorKind::io}};
    for (const auto& c : failures) {
        SCOPED_TRACE(c.code);
        injected = c.code;
        // The file does stand on disk, so the answer can only come from the injected code: ENOENT
        // makes it absent, EACCES makes it an error of kind access.
        const auto exists = path_exists(tree.path("file"));
        if (!c.kind) {
            EXPECT_EQ(exists, Result<bool>(false));
            // Absence is a value and carries no error, so the checks below do not apply to it.
            continue;
        }
        ASSERT_FALSE(exists);
        EXPECT_EQ(exists.error().kind, *c.kind);
        EXPECT_EQ(exists.error().os_code, static_cast<std::uint32_t>(c.code));
        EXPECT_EQ(exists.error().message, os_text(c.code));
    }
}

// The open object is described, never a link's target, and a FIFO without a writer does not
// hold the open (the test would hang).
TEST(OpenExamined, DescribesTheObjectItOpenedWithoutFollowingOrWaiting) {
    TempTree tree;
    tree.write("data", std::string(1234, 'x'));
    tree.make_directory("dir");
    pelk::testing::make_fifo(tree.path("fifo"));
    pelk::testing::make_symlink(tree.path("data"), tree.path("link"));
    struct OpenCase {
        std::string name;
        EntryKind kind;
        std::uint64_t size;
    };
    for (const OpenCase& c : std::vector<OpenCase>{{"data", EntryKind::regular, 1234},
                                                   {"dir", EntryKind::directory, 0},
                                                   {"fifo", EntryKind::special, 0}}) {
        SCOPED_TRACE(c.name);
        const auto opened = open_examined(tree.path(c.name), WriteSharing::denied);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_EQ(opened->metadata.kind, c.kind);
        // Only a regular file has a size that the test can predict. What a directory reports
        // depends on the file system, so the zeros in the other rows are not compared.
        if (c.kind == EntryKind::regular) {
            EXPECT_EQ(opened->metadata.size, c.size);
        }
    }
    // ELOOP is what open gives for a link in the last place when told not to follow it. A followed
    // link would have opened the 1234 bytes of data.
    EXPECT_EQ(open_examined(tree.path("link"), WriteSharing::shared).error().message, os_text(ELOOP));
    EXPECT_EQ(open_examined(tree.path("missing"), WriteSharing::shared).error().message, os_text(ENOENT));
}

// The identity is the device and inode that fstat gives for the open descriptor.
TEST(OpenExamined, TakesTheIdentityFromTheDescriptorsStat) {
    TempTree tree;
    tree.write("data", "abc");
    ScopedCalls scoped;
    scoped.calls().fstat = [](int fd, struct stat* out) {
        // The real call runs first so that the type and size stay true; only the two numbers that
        // make up the identity are overwritten.
        const int result = real().fstat(fd, out);
        out->st_dev = 7;
        // The number needs more than 32 bits: cut to 32, 0x100000002 would become 2 and the
        // comparison below would fail.
        out->st_ino = 0x100000002;
        return result;
    };
    const auto opened = open_examined(tree.path("data"), WriteSharing::shared);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->identity, (FileIdentity{.volume = 7, .file = 0x100000002}));
}

// For read faults: every other call is interrupted, the others deliver at most three bytes.
int interrupted_calls = 0;
template <typename Read>
ssize_t interrupted_or_short(size_t count, Read read) {
    // The old value of the counter decides, so from zero the calls go: interrupted, up to three
    // bytes, interrupted, up to three bytes. A reader that gives up on EINTR or takes a short read
    // for the end of the file fails on its first piece.
    if (interrupted_calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return read(std::min<size_t>(count, 3));
}

TEST(OpenExamined, ReportsOpenAndFstatFailuresAndAlwaysCloses) {
    TempTree tree;
    tree.write("data", "abc");
    ScopedCalls scoped;
    static int opened, closed;
    opened = closed = 0;
    // This replacement stays in force for both halves of the test, so the counter covers the
    // refused open as well as the failed fstat.
    scoped.calls().close = [](int fd) {
        ++closed;
        return real().close(fd);
    };

    scoped.calls().open = [](const char*, int, mode_t) {
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(open_examined(tree.path("data"), WriteSharing::shared).error().message, os_text(EACCES));
    // A refused open yields no descriptor, so a close here would be given a number that was never
    // handed out.
    EXPECT_EQ(closed, 0);

    scoped.calls().open = [](const char* path, int flags, mode_t mode) {
        ++opened;
        return real().open(path, flags, mode);
    };
    // The open has succeeded by now, so the error path owns a descriptor and has to close it: one
    // opened, one closed.
    scoped.calls().fstat = [](int, struct stat*) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(open_examined(tree.path("data"), WriteSharing::shared).error().message, os_text(EIO));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
}

TEST(ListDirectory, ListsEveryNameButDotAndDotDot) {
    TempTree tree;
    tree.write("dir/b");
    tree.write("dir/a");
    tree.make_directory("dir/sub");
    tree.make_directory("empty");
    auto names = list_directory(tree.path("dir"));
    ASSERT_TRUE(names.has_value());
    // The system lists names in no promised order, so they are sorted before the comparison.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b", "sub"}));
    EXPECT_TRUE(list_directory(tree.path("empty"))->empty());
}

TEST(ListDirectory, TellsAListingThatCannotBeOpenedFromAnEntryThatCannotBeRead) {
    TempTree tree;
    tree.write("dir/a");
    tree.write("file");
    // The start of the message tells which step failed: "read directory" when the listing could
    // not be opened, "read directory entry" when it opened and reading it failed.
    EXPECT_EQ(list_directory(tree.path("missing")).error().message,
              "read directory " + tree.path("missing") + ": " + os_text(ENOENT));
    EXPECT_EQ(list_directory(tree.path("file")).error().message,
              "read directory " + tree.path("file") + ": " + os_text(ENOTDIR));
    // The empty path goes to the system like any other and leaves nothing between the space and
    // the colon.
    EXPECT_EQ(list_directory("").error().message, "read directory : " + os_text(ENOENT));

    ScopedCalls scoped;
    static int closed;
    closed = 0;
    // readdir returns null both at the end and on failure, and only errno tells them apart. Null
    // with EIO has to become an error, or a broken listing would pass for a short one.
    scoped.calls().readdir = [](DIR*) -> struct dirent* {
        errno = EIO;
        return nullptr;
    };
    scoped.calls().closedir = [](DIR* listing) {
        ++closed;
        return real().closedir(listing);
    };
    EXPECT_EQ(list_directory(tree.path("dir")).error().message,
              "read directory entry " + tree.path("dir") + ": " + os_text(EIO));
    // The listing was opened before the read failed, so it has to be closed on the error path too.
    EXPECT_EQ(closed, 1);
}

TEST(EnsureDirectories, CreatesMissingAncestorsFromTheTopDown) {
    TempTree tree;
    ScopedCalls scoped;
    static std::vector<std::string> made;
    made.clear();
    scoped.calls().mkdir = [](const char* path, mode_t mode) {
        made.emplace_back(path);
        return real().mkdir(path, mode);
    };
    const std::string deep = tree.path("a/b/c");
    ASSERT_TRUE(ensure_directories(deep).has_value());
    // The whole path is tried first and fails because its parents are missing. Then a and a/b are
    // made, and the whole path is tried again, which gives four calls for three new directories.
    EXPECT_EQ(made, (std::vector<std::string>{deep, tree.path("a"), tree.path("a/b"), deep}));
    EXPECT_EQ(link_metadata(deep)->kind, EntryKind::directory);
}

TEST(EnsureDirectories, AcceptsExistingDirectoriesAndTheEmptyPath) {
    TempTree tree;
    tree.make_directory("a/b");
    EXPECT_TRUE(ensure_directories(tree.path("a/b")).has_value());
    EXPECT_TRUE(ensure_directories(tree.path("a/b/")).has_value());
    // Doubled and trailing slashes make no empty names: a exists already, x and y are created
    // below it, and the lookup at the end finds a/x/y.
    EXPECT_TRUE(ensure_directories(tree.path("a//x//y/")).has_value());
    EXPECT_TRUE(ensure_directories(tree.root()).has_value());
    // An empty path has no directory to make, so it is a success and not the ENOENT that mkdir
    // would give.
    EXPECT_TRUE(ensure_directories("").has_value());
    EXPECT_EQ(link_metadata(tree.path("a/x/y"))->kind, EntryKind::directory);
}

TEST(EnsureDirectories, ReportsTheErrorOfTheDirectoryThatCouldNotBeMade) {
    TempTree tree;
    tree.write("file");
    // EEXIST is forgiven only when a directory stands at the path; a regular file there remains an
    // error.
    EXPECT_EQ(ensure_directories(tree.path("file")).error().message, os_text(EEXIST));
    // The file stands in place of an ancestor, so the error is ENOTDIR, which creating further
    // parents could not cure.
    EXPECT_EQ(ensure_directories(tree.path("file/sub/dir")).error().message, os_text(ENOTDIR));

    ScopedCalls scoped;
    scoped.calls().mkdir = [](const char*, mode_t) {
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(ensure_directories(tree.path("new")).error().message, os_text(EACCES));
}

TEST(DeleteFile, RemovesReadOnlyFilesAndReportsWhatCannotBeRemoved) {
    TempTree tree;
    const std::string read_only = tree.write("read_only", "x");
    // Unlinking a name needs write permission on its directory and not on the file, so mode 0444
    // does not stop the delete.
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    ASSERT_TRUE(delete_file(read_only).has_value());
    EXPECT_FALSE(tree.exists("read_only"));

    tree.make_directory("dir");
    // Linux answers EISDIR when unlink is given a directory, and the directory stays for
    // remove_empty_directory to handle.
    EXPECT_EQ(delete_file(tree.path("dir")).error().message, os_text(EISDIR));
    EXPECT_EQ(delete_file(tree.path("missing")).error().message, os_text(ENOENT));
}

// Large files are held open across the unlink so that freeing their storage happens elsewhere;
// what the caller sees must stay that of a plain unlink.
TEST(DeleteFile, ALargeFileGoesLikeASmallOneAndAFailedUnlinkKeepsIt) {
    TempTree tree;
    // Three times 2^20 is 3145728 bytes. The full content is compared after each step that must
    // leave the file alone, so a truncated file would show.
    const std::string large(std::size_t{3} << 20, 'L');
    const std::string file = tree.write("large", large);
    const std::string link = tree.path("link");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_TRUE(delete_file(link).has_value());
    EXPECT_EQ(tree.read("large"), large);  // the link went, not what it names

    {
        // The inner scope ends the replacement before the real delete further down, which would
        // otherwise fail with EIO as well.
        ScopedCalls scoped;
        scoped.calls().unlink = [](const char*) {
            errno = EIO;
            return -1;
        };
        EXPECT_EQ(delete_file(file).error().message, os_text(EIO));
    }
    EXPECT_EQ(tree.read("large"), large);

    ASSERT_TRUE(delete_file(file).has_value());
    EXPECT_FALSE(tree.exists("large"));
    tree.write("staged", "new");
    // The deleted name has to be free at once, so that another file can be renamed onto it
    // straight away.
    ASSERT_TRUE(rename_replacing(tree.path("staged"), file).has_value());
    EXPECT_EQ(tree.read("large"), "new");
}

std::size_t open_descriptors() {
    std::size_t count = 0;
    // This relies on Linux's /proc. The iterator's own descriptor is in the listing, but it is in
    // every count alike and so cancels out when two counts are compared.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A deleted file's storage is the system's to free at once: nothing of it stays open.
TEST(DeleteFile, LeavesNoDescriptorOfTheDeletedFileOpen) {
    TempTree tree;
    // The baseline is taken once the tree exists, so anything the tree itself holds open is
    // counted on both sides.
    const std::size_t before = open_descriptors();
    for (int i = 0; i < 4; ++i) {
        const std::string file = tree.write("sparse" + std::to_string(i), "");
        // Truncating upwards gives the file a size of 8388608 bytes without writing that much
        // data, which keeps four large files cheap.
        ASSERT_EQ(::truncate(file.c_str(), off_t{8} << 20), 0);
        ASSERT_TRUE(delete_file(file).has_value());
    }
    EXPECT_EQ(open_descriptors(), before);
}

// Only another holder of the lock reads as held: a caller tells the user another run is at work
// on that kind alone.
TEST(LockDirectory, OnlyAnotherHolderIsHeld) {
    TempTree tree;
    tree.make_directory("dir");
    auto first = lock_directory(tree.path("dir"));
    ASSERT_TRUE(first.has_value()) << first.error().message;
    // The first result has to stay alive here, since its lock is what this call runs into. A flock
    // lock belongs to the open file description, so a second open conflicts even within one
    // process.
    const auto second = lock_directory(tree.path("dir"));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, ErrorKind::held);
    EXPECT_EQ(second.error().message, os_text(EWOULDBLOCK));
    EXPECT_EQ(lock_directory(tree.path("missing")).error().kind, ErrorKind::not_found);

    ScopedCalls scoped;
    static int injected;
    scoped.calls().open = [](const char*, int, mode_t) {
        errno = injected;
        return -1;
    };
    scoped.calls().flock = [](int, int) {
        errno = injected;
        return -1;
    };
    // EBUSY and ETXTBSY also speak of something in use, yet here they have to come out as plain io
    // errors. The replaced open fails first, so flock is not reached in this loop.
    for (const int code : {EBUSY, ETXTBSY, EIO}) {
        SCOPED_TRACE(code);
        injected = code;
        const auto locked = lock_directory(tree.path("dir"));
        ASSERT_FALSE(locked.has_value());
        EXPECT_EQ(locked.error().kind, ErrorKind::io);
        EXPECT_EQ(locked.error().message, os_text(code));
    }
    // With the real open back, the failure now comes from flock itself: ENOLCK is a lock error,
    // but it does not mean that someone holds the lock.
    scoped.calls().open = real().open;
    injected = ENOLCK;
    const auto unlocked = lock_directory(tree.path("dir"));
    ASSERT_FALSE(unlocked.has_value());
    EXPECT_EQ(unlocked.error().kind, ErrorKind::io);
}

TEST(RenameReplacing, ReplacesTheDestination) {
    TempTree tree;
    tree.write("from", "new");
    tree.write("to", "old");
    ASSERT_TRUE(rename_replacing(tree.path("from"), tree.path("to")).has_value());
    EXPECT_EQ(tree.read("to"), "new");
    EXPECT_FALSE(tree.exists("from"));
    // The first rename took the source away, so repeating it fails with ENOENT.
    EXPECT_EQ(rename_replacing(tree.path("from"), tree.path("to")).error().message, os_text(ENOENT));
}

// Counts what write_new_file does through the table, for the tests that inject its faults.
struct WriteProbe {
    // The counters are static because the replacements below capture nothing. The constructor sets
    // them to zero, so each probe starts afresh, and two probes alive at once would share them.
    static inline int opened = 0, closed = 0, synced = 0;
    // Tests add their faults through this member after the probe is built. Replacing an entry that
    // the probe counts stops that count.
    ScopedCalls scoped;
    WriteProbe() {
        opened = closed = synced = 0;
        scoped.calls().open = [](const char* path, int flags, mode_t mode) {
            const int fd = real().open(path, flags, mode);
            // Only successful opens are counted, so the number equals the descriptors that have to
            // be closed.
            if (fd >= 0) ++opened;
            return fd;
        };
        scoped.calls().close = [](int fd) {
            ++closed;
            return real().close(fd);
        };
        scoped.calls().fsync = [](int fd) {
            ++synced;
            return real().fsync(fd);
        };
    }
};

TEST(WriteNewFile, CreatesWritesAndFlushesAndClosesTheFile) {
    TempTree tree;
    WriteProbe probe;
    const std::string content(100000, 'z');
    ASSERT_TRUE(write_new_file(tree.path("new"), as_bytes(content)).has_value());
    ASSERT_TRUE(write_new_file(tree.path("empty"), {}).has_value());
    EXPECT_EQ(tree.read("new"), content);
    EXPECT_EQ(tree.read("empty"), "");
    // Each file is flushed once, the empty one included, so two files give two flushes and two
    // closes.
    EXPECT_EQ(WriteProbe::synced, 2);
    EXPECT_EQ(WriteProbe::closed, 2);
}

// Writing starts each piece on its way to the disk; that is a request, and only the flush at the
// end can fail the file.
TEST(NewFileWrites, AskForWritebackAfterEachPieceAndGoOnWhenItIsRefused) {
    TempTree tree;
    WriteProbe probe;
    static int asked = 0;
    asked = 0;
    probe.scoped.calls().start_writeback = [](int) {
        ++asked;
        errno = EIO;
        return -1;
    };
    auto file = create_new_file(tree.path("new"));
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write(as_bytes("first ")).has_value());
    ASSERT_TRUE(file->write(as_bytes("second")).has_value());
    ASSERT_TRUE(file->finish().has_value());
    // Two pieces bring two requests. Both were refused with EIO, and neither the writes nor finish
    // reported it.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(WriteProbe::synced, 1);
    EXPECT_EQ(tree.read("new"), "first second");
}

TEST(WriteNewFile, NeverOpensAnythingThatAlreadyStandsAtThePath) {
    TempTree tree;
    tree.write("existing", "old");
    // Creating through a dangling link would make its target. Exclusive creation refuses the link
    // itself with EEXIST, which is why target must still be missing at the end.
    pelk::testing::make_symlink(tree.path("target"), tree.path("dangling"));
    tree.make_directory("dir");
    for (const std::string name : {"existing", "dangling", "dir"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_new_file(tree.path(name), as_bytes("new")).error().message,
                  "create " + tree.path(name) + ": " + os_text(EEXIST));
    }
    EXPECT_EQ(tree.read("existing"), "old");
    EXPECT_FALSE(tree.exists("target"));  // the link was not followed
    EXPECT_EQ(write_new_file(tree.path("missing/x"), {}).error().message,
              "create " + tree.path("missing/x") + ": " + os_text(ENOENT));
}

TEST(WriteNewFile, RepeatsInterruptedAndShortWrites) {
    TempTree tree;
    WriteProbe probe;
    static int calls;
    calls = 0;
    probe.scoped.calls().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
        // Calls are interrupted in turn, starting with the first, and the others take at most four
        // bytes. The 28 bytes of content therefore need at least seven successful writes, each
        // continuing where the last one stopped.
        if (calls++ % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return real().write(fd, buffer, std::min<size_t>(count, 4));
    };
    const std::string content = "written four bytes at a time";
    ASSERT_TRUE(write_new_file(tree.path("file"), as_bytes(content)).has_value());
    EXPECT_EQ(tree.read("file"), content);
}

TEST(WriteNewFile, EachFailureIsNamedWithItsPathAndLeavesThePartialFileClosed) {
    struct FaultCase {
        std::string name;
        void (*inject)(PosixCalls&);
        // The braces stand for the file's path, which is known only once the row's own tree
        // exists.
        std::string detail;
        bool file_left;
    };
    static int writes;
    // The rows follow the life of a file: open, write, flush. A write that returns 0 sets no
    // errno, so that row expects a fixed text, and the writer has to give up instead of looping.
    const std::vector<FaultCase> cases = {
        {"open refused",
         [](PosixCalls& calls) {
             calls.open = [](const char*, int, mode_t) {
                 errno = EACCES;
                 return -1;
             };
         },
         "create {}: " + os_text(EACCES), false},
        {"disk full after a first part",
         [](PosixCalls& calls) {
             calls.write = [](int fd, const void* buffer, size_t) -> ssize_t {
                 // The first write takes only "co" of "content", so the failure that follows finds
                 // a file that is already partly written.
                 if (writes++ == 0) return real().write(fd, buffer, 2);
                 errno = ENOSPC;
                 return -1;
             };
         },
         "write {}: " + os_text(ENOSPC), true},
        {"no progress",
         [](PosixCalls& calls) { calls.write = [](int, const void*, size_t) -> ssize_t { return 0; }; },
         "write {}: failed to write whole buffer", true},
        {"flush fails",
         [](PosixCalls& calls) {
             calls.fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         "write {}: " + os_text(EIO), true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        // Declared after the tree, the probe is destroyed before it, so the real calls are back by
        // the time the tree goes.
        WriteProbe probe;
        writes = 0;
        // The fault goes in after the probe's own replacements, since the later assignment to an
        // entry wins.
        c.inject(probe.scoped.calls());
        const std::string path = tree.path("file");
        const auto written = write_new_file(path, as_bytes("content"));
        std::string expected = c.detail;
        expected.replace(expected.find("{}"), 2, path);
        EXPECT_EQ(written.error().message, expected);
        EXPECT_EQ(tree.exists("file"), c.file_left);
        // Comparing the two counters suits every row: none and none when the open is refused, one
        // and one when a later step fails.
        EXPECT_EQ(WriteProbe::closed, WriteProbe::opened);
    }
}

TEST(ReadableFile, ReadsAtAnyOffsetThroughInterruptedAndShortReads) {
    TempTree tree;
    const std::string content = "reads at an offset deliver every byte up to the end";
    tree.write("data", content);
    ScopedCalls scoped;
    interrupted_calls = 0;
    scoped.calls().pread = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
        // The inner lambda may capture because it is passed to a template. At three bytes a time,
        // a ten-byte read takes at least four successful calls, 3 + 3 + 3 + 1, each after an
        // interrupted one.
        return interrupted_or_short(count, [&](size_t part) { return real().pread(fd, buffer, part, offset); });
    };
    auto file = open_readable(tree.path("data"));
    ASSERT_TRUE(file) << file.error().message;
    std::string piece(10, '\0');
    auto span = std::span(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size());
    EXPECT_EQ(file->read_at(6, span), Result<std::size_t>(10));
    EXPECT_EQ(piece, content.substr(6, 10));
    // Only four bytes are left at this offset, so the count is four although the buffer holds ten,
    // and the rest of the buffer is not checked.
    EXPECT_EQ(file->read_at(content.size() - 4, span), Result<std::size_t>(4));
    EXPECT_EQ(piece.substr(0, 4), content.substr(content.size() - 4));
    // Reading past the end is no error; a count of zero tells the caller that nothing is there.
    EXPECT_EQ(file->read_at(content.size() + 100, span), Result<std::size_t>(0));

    scoped.calls().pread = [](int, void*, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(file->read_at(0, span).error().message, os_text(EIO));
    EXPECT_EQ(open_readable(tree.path("missing")).error().message, os_text(ENOENT));
}

TEST(NewFile, WritesInPiecesFlushesOnceAndRemovesOnlyWhatItCreated) {
    TempTree tree;
    ScopedCalls scoped;
    static int flushes;
    flushes = 0;
    scoped.calls().fsync = [](int fd) {
        ++flushes;
        return real().fsync(fd);
    };
    auto file = create_new_file(tree.path("new"));
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write(as_bytes("one, ")));
    // An empty piece has to succeed and leave no trace; it must not be taken for a write that made
    // no progress.
    ASSERT_TRUE(file->write({}));
    ASSERT_TRUE(file->write(as_bytes("two")));
    ASSERT_TRUE(file->finish());
    // The flush belongs to finish and not to the writes, so three pieces still cost one.
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(tree.read("new"), "one, two");

    tree.write("taken", "someone else's");
    EXPECT_EQ(create_new_file(tree.path("taken")).error().message, "create " + tree.path("taken") + ": " + os_text(EEXIST));
    EXPECT_EQ(tree.read("taken"), "someone else's");

    auto doomed = create_new_file(tree.path("doomed"));
    ASSERT_TRUE(doomed);
    ASSERT_TRUE(doomed->write(as_bytes("partial")));
    // A file can be given up before finish, even with content written, and its name then
    // disappears.
    ASSERT_TRUE(doomed->remove());
    EXPECT_FALSE(tree.exists("doomed"));
}

TEST(RemoveEmptyDirectory, RemovesOnlyAnEmptyDirectory) {
    TempTree tree;
    tree.make_directory("empty");
    tree.write("full/file", "x");
    EXPECT_TRUE(remove_empty_directory(tree.path("empty")));
    EXPECT_FALSE(tree.exists("empty"));
    // The refusal comes as ENOTEMPTY, and the file inside is read afterwards to show that nothing
    // was cleared on the way.
    EXPECT_EQ(remove_empty_directory(tree.path("full")).error().message, os_text(ENOTEMPTY));
    EXPECT_EQ(tree.read("full/file"), "x");
}

}  // namespace
}  // namespace pelk::fs

/*
 * Runs check_directory and scan_tree over trees with links, special files, odd names and huge
 * sparse files, and over system-call tables with swapped entries. Real trees show which entry is
 * refused and with which message; swapped calls bring about system failures, record the listings
 * and serve a tree too deep for a disk. The substitutes are plain functions without captures, so
 * what they share lives in static variables that are set before the scan, and ScopedCalls puts the
 * table back when its scope ends.
 */
#include "tree/scan.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "posix_support.h"
#include "temp_tree.h"
#include "tree/guarded_read.h"

namespace pelk {
namespace {

using pelk::testing::os_text;
using pelk::testing::ScopedCalls;
using pelk::testing::TempTree;

// Substitutes must pass calls on through this table. Going through fs::posix_calls() would reach
// the substitute again and recurse without end.
const fs::PosixCalls& real() { return fs::real_posix_calls(); }

TEST(CheckDirectory, RefusesLinksAndSpecialFilesAndReportsAMissingPathWithTheSystemsText) {
    TempTree tree;
    tree.make_directory("dir");
    // Points at a real directory and is still refused: the link itself is judged, not its target.
    pelk::testing::make_symlink(tree.path("dir"), tree.path("to_dir"));
    pelk::testing::make_symlink(tree.path("nowhere"), tree.path("dangling"));
    pelk::testing::make_fifo(tree.path("fifo"));
    for (const char* name : {"to_dir", "dangling", "fifo"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(check_directory(tree.path(name)).error().message, "directory is absent or unsafe: " + tree.path(name));
    }
    EXPECT_EQ(check_directory(tree.path("missing")).error().message, "read directory " + tree.path("missing") + ": " + os_text(ENOENT));
    // An empty path is not taken for the working directory; it fails with ENOENT like a missing
    // one.
    EXPECT_EQ(check_directory("").error().message, "read directory : " + os_text(ENOENT));
}

// A tree built by `make` in a fresh directory, and the exact refusal its scan must give.
struct RefusalCase {
    std::string name;
    std::function<void(const TempTree&)> make;
    // A function rather than a text, because messages can quote a path below the root, and the
    // root is not known until the row's TempTree exists.
    std::function<std::string(const TempTree&)> message;
};

std::string at(const TempTree& tree, const std::string& prefix, const std::string& relative) {
    return prefix + tree.path(relative);
}

TEST(ScanTree, RefusesEveryEntryThatABundleCannotCarryWithItsOwnMessage) {
    // The rows with two faults fix the order of judgement. A device name is refused first, then
    // the metadata decides (link, special file, size), and the other name rules come last. So
    // "big." over the limit is refused for its size, but "CON" over the limit for its name. The
    // sparse files are one byte over the limit, 2,147,483,649 bytes in all.
    const std::vector<RefusalCase> cases = {
        {"link to a file inside the tree",
         [](const TempTree& t) {
             // The target lies in the same tree, so the refusal does not depend on where a link
             // leads.
             t.write("sub/target");
             pelk::testing::make_symlink(t.path("sub/target"), t.path("sub/link"));
         },
         [](const TempTree& t) { return at(t, "symbolic links are forbidden: ", "sub/link"); }},
        {"link to a directory",
         [](const TempTree& t) {
             t.make_directory("dir");
             pelk::testing::make_symlink(t.path("dir"), t.path("link"));
         },
         [](const TempTree& t) { return at(t, "symbolic links are forbidden: ", "link"); }},
        {"dangling link",
         [](const TempTree& t) { pelk::testing::make_symlink(t.path("nowhere"), t.path("link")); },
         [](const TempTree& t) { return at(t, "symbolic links are forbidden: ", "link"); }},
        {"FIFO",
         [](const TempTree& t) {
             t.make_directory("d");
             pelk::testing::make_fifo(t.path("d/fifo"));
         },
         [](const TempTree& t) { return at(t, "special files are forbidden: ", "d/fifo"); }},
        {"socket", [](const TempTree& t) { pelk::testing::make_socket(t.path("socket")); },
         [](const TempTree& t) { return at(t, "special files are forbidden: ", "socket"); }},
        {"one byte over 2 GiB",
         [](const TempTree& t) { pelk::testing::make_sparse_file(t.path("big"), MAX_TREE_FILE_BYTES + 1); },
         [](const TempTree& t) { return at(t, "file exceeds 2 GiB limit: ", "big"); }},
        {"oversized with an unsafe name: size first",
         [](const TempTree& t) { pelk::testing::make_sparse_file(t.path("big."), MAX_TREE_FILE_BYTES + 1); },
         [](const TempTree& t) { return at(t, "file exceeds 2 GiB limit: ", "big."); }},
        {"file name ending in a full stop", [](const TempTree& t) { t.write("dir/name."); },
         [](const TempTree&) { return std::string("unsafe Windows path component: name."); }},
        {"directory name the path rules refuse", [](const TempTree& t) { t.write("bad?/ok"); },
         [](const TempTree&) { return std::string("unsafe Windows path component: bad?"); }},
        {"backslash in a file name", [](const TempTree& t) { t.write("dir/a\\b"); },
         [](const TempTree&) { return std::string("unsafe Windows path component: a\\b"); }},
        {"colon in a directory name", [](const TempTree& t) { t.write("c:d/file"); },
         [](const TempTree&) { return std::string("unsafe Windows path component: c:d"); }},
        {"the first offending name in the path decides", [](const TempTree& t) { t.write("bad./x\\y"); },
         [](const TempTree&) { return std::string("unsafe Windows path component: bad."); }},
        {"backslash before a later unsafe name", [](const TempTree& t) { t.write("x\\y/bad."); },
         [](const TempTree&) { return std::string("unsafe Windows path component: x\\y"); }},
        // A device name is refused before its metadata is read (which would open the device on
        // Windows): before the size check, and even as an empty directory.
        {"device name of a file", [](const TempTree& t) { t.write("dir/nul.txt"); },
         [](const TempTree&) { return std::string("unsafe Windows path component: nul.txt"); }},
        {"oversized device name: the name first",
         [](const TempTree& t) { pelk::testing::make_sparse_file(t.path("CON"), MAX_TREE_FILE_BYTES + 1); },
         [](const TempTree&) { return std::string("unsafe Windows path component: CON"); }},
        {"device name of an empty directory", [](const TempTree& t) { t.make_directory("lpt1"); },
         [](const TempTree&) { return std::string("unsafe Windows path component: lpt1"); }},
        {"device name of a FIFO", [](const TempTree& t) { pelk::testing::make_fifo(t.path("aux")); },
         [](const TempTree&) { return std::string("unsafe Windows path component: aux"); }},
        {"name that is not UTF-8", [](const TempTree& t) { t.write("ok/\xFF"); },
         [](const TempTree&) { return std::string("non-UTF-8 paths are forbidden"); }},
        {"the first fault of the depth-first walk in name order",
         [](const TempTree& t) {
             // Three faults compete here. By name the order is "a", "a.fifo", "b", and the walk
             // goes down into "a" before it turns to the next sibling, so "a/z" is met first.
             // Sorting whole paths would give another answer, since "." (0x2E) comes before "/"
             // (0x2F) and "a.fifo" would lead.
             pelk::testing::make_fifo(t.path("a.fifo"));
             t.make_directory("a");
             pelk::testing::make_fifo(t.path("a/z"));
             pelk::testing::make_symlink("x", t.path("b"));
         },
         [](const TempTree& t) { return at(t, "special files are forbidden: ", "a/z"); }},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each row: a scan reports one fault, so leftovers of an earlier row
        // could hide the fault under test.
        TempTree tree;
        c.make(tree);
        const auto files = scan_tree(tree.root());
        ASSERT_FALSE(files.has_value());
        EXPECT_EQ(files.error().message, c.message(tree));
    }
}

TEST(ScanTree, AcceptsAFileOfExactly2GiBAndEmptyDirectoriesWithAnyName) {
    TempTree tree;
    // The limit itself is allowed; one byte more is refused in the table above.
    pelk::testing::make_sparse_file(tree.path("exactly"), MAX_TREE_FILE_BYTES);
    // These names would be refused with a file below them, as "c:d/file" is above, because the
    // general name rules judge the paths of files. Empty directories add no path to the map.
    // Device names are the exception and are refused even for an empty directory.
    tree.make_directory("a\\b");
    tree.make_directory("c:d");
    tree.make_directory("bad.");
    const auto files = scan_tree(tree.root());
    ASSERT_TRUE(files.has_value()) << files.error().message;
    // The key is the path relative to the root, the value the same file with the root in front.
    EXPECT_EQ(*files, (TreeFileMap{{"exactly", tree.path("exactly")}}));
}

TEST(ScanTree, ShowsPathsThatAreNotUTF8WithReplacementCharacters) {
    TempTree tree;
    // A FIFO, because its refusal comes from the metadata and quotes the path. A regular file of
    // this name would get the non-UTF-8 message, which shows no path.
    pelk::testing::make_fifo(tree.path("\xFF"));
    EXPECT_EQ(scan_tree(tree.root()).error().message, "special files are forbidden: " + tree.root() + "/\xEF\xBF\xBD");
}

TEST(ScanTree, ReportsListingAndMetadataFailuresOfTheSystem) {
    TempTree tree;
    tree.write("dir/file");
    EXPECT_EQ(scan_tree(tree.path("missing")).error().message, "read directory " + tree.path("missing") + ": " + os_text(ENOENT));
    EXPECT_EQ(scan_tree("").error().message, "read directory : " + os_text(ENOENT));

    ScopedCalls scoped;
    // Static so that the lambdas below can use it without a capture; a lambda with captures does
    // not convert to the function pointer the table holds.
    static std::string refused;
    // Assigned apart from the definition: a static's initialiser runs once, so a repeated run of
    // the test would keep the path of an earlier tree.
    refused = tree.path("dir");
    scoped.calls().opendir = [](const char* path) -> DIR* {
        if (path == refused) {
            // The expected message takes its system text from errno, so the substitute has to set
            // it as the real call would.
            errno = EACCES;
            return nullptr;
        }
        return real().opendir(path);
    };
    EXPECT_EQ(scan_tree(tree.root()).error().message, "read directory " + tree.path("dir") + ": " + os_text(EACCES));

    // The real call goes back before the next one is swapped, so that one call at a time fails and
    // the message can be laid to it.
    scoped.calls().opendir = real().opendir;
    scoped.calls().lstat = [](const char* path, struct stat* out) {
        if (path == refused) {
            errno = EACCES;
            return -1;
        }
        return real().lstat(path, out);
    };
    EXPECT_EQ(scan_tree(tree.root()).error().message, "read metadata " + tree.path("dir") + ": " + os_text(EACCES));

    scoped.calls().lstat = real().lstat;
    // readdir returns null both at the end of a listing and on failure, and only errno tells them
    // apart. With EIO set, the scan must report an error and not take the root for an empty
    // directory.
    scoped.calls().readdir = [](DIR*) -> struct dirent* {
        errno = EIO;
        return nullptr;
    };
    EXPECT_EQ(scan_tree(tree.root()).error().message, "read directory entry " + tree.root() + ": " + os_text(EIO));
}

// Watches the listings through the call table: how many are open at once, and in which order
// the directories are listed.
struct ListingWatch {
    // Static because the substitutes have no object to reach; the constructor resets them, so one
    // watch at a time gives true figures.
    static inline int open_now = 0, most_open = 0;
    static inline std::vector<std::string> listed;
    ScopedCalls scoped;
    ListingWatch() {
        open_now = most_open = 0;
        listed.clear();
        scoped.calls().opendir = [](const char* path) {
            DIR* listing = real().opendir(path);
            // Only a listing that did open is counted, since a failed one is never closed and
            // would leave open_now too high.
            if (listing != nullptr) most_open = std::max(most_open, ++open_now);
            // Recorded whether or not the open worked, so this is the order of attempts.
            listed.emplace_back(path);
            return listing;
        };
        scoped.calls().closedir = [](DIR* listing) {
            --open_now;
            return real().closedir(listing);
        };
    }
};

TEST(ScanTree, KeepsOneListingOpenAtATimeAndListsDirectoriesDepthFirstInNameOrder) {
    TempTree tree;
    std::string chain;
    std::vector<std::string> expected_keys;
    constexpr int DEPTH = 40;
    for (int level = 0; level < DEPTH; ++level) {
        chain += (chain.empty() ? "" : "/") + std::string("n");
        expected_keys.push_back(chain + "/a");
        expected_keys.push_back(chain + "/m/f");
        expected_keys.push_back(chain + "/z");
        // The last three keys are those of this level: "n/a", "n/m/f" and "n/z" at the first,
        // "n/n/a" and so on at the second.
        tree.write(expected_keys[expected_keys.size() - 3]);
        tree.write(expected_keys[expected_keys.size() - 2]);
        tree.write(expected_keys.back());
    }
    ListingWatch watch;
    const auto files = scan_tree(tree.root());
    ASSERT_TRUE(files.has_value()) << files.error().message;
    EXPECT_EQ(files->size(), expected_keys.size());
    // The chain is 40 levels deep, so a walk that kept the parents' listings open would reach a
    // peak of about 40. To stay at 1, a listing must be closed before any directory found in it is
    // listed.
    EXPECT_EQ(ListingWatch::most_open, 1);
    EXPECT_EQ(ListingWatch::open_now, 0);

    // Depth first in name order: each "n" is listed when it is met, its "m" before its own "n".
    std::vector<std::string> expected_listed = {tree.root()};
    chain.clear();
    for (int level = 0; level < DEPTH; ++level) {
        chain += (chain.empty() ? "" : "/") + std::string("n");
        expected_listed.push_back(tree.path(chain));
        expected_listed.push_back(tree.path(chain + "/m"));
    }
    // 81 listings in all: the root, then two for each of the 40 levels.
    EXPECT_EQ(ListingWatch::listed, expected_listed);
}

// A directory chain far deeper than any real path allows, served through the call table:
// every directory below "fake" holds one directory "d", the deepest holds one file "f".
struct FakeDeepTree {
    // The deepest path has 4 + 2 * 3000 + 2 = 6006 characters, more than the 4096 that Linux takes
    // in one path, so no real tree could be scanned this way.
    static constexpr std::size_t DEPTH = 3000;
    static constexpr std::string_view ROOT = "fake";
    struct Listing {
        std::vector<std::string> names;
        std::size_t next = 0;
        // Lives in the listing because readdir hands out a pointer to it that must stay valid
        // after the call returns.
        dirent entry{};
    };
    static inline int open_now = 0, most_open = 0;

    // Each level adds the two characters "/d": "fake/d/d" has 8, and (8 - 4) / 2 gives depth 2.
    // The path must begin with ROOT and hold nothing but such levels.
    static std::size_t depth_of(const char* path) { return (std::strlen(path) - ROOT.size()) / 2; }

    ScopedCalls scoped;
    FakeDeepTree() {
        open_now = most_open = 0;
        scoped.calls().lstat = [](const char* path, struct stat* out) {
            *out = {};
            const std::string_view text(path);
            // The rest of the record is zero, so the file has size 0 and cannot trip the size
            // limit.
            out->st_mode = text.ends_with("/f") ? S_IFREG : S_IFDIR;
            return 0;
        };
        scoped.calls().opendir = [](const char* path) {
            auto* listing = new Listing{.names = {depth_of(path) < DEPTH ? "d" : "f"}};
            most_open = std::max(most_open, ++open_now);
            // The handle is no real DIR. That works because readdir and closedir are swapped along
            // with opendir; the real ones must never receive it.
            return reinterpret_cast<DIR*>(listing);
        };
        scoped.calls().readdir = [](DIR* handle) -> dirent* {
            auto* listing = reinterpret_cast<Listing*>(handle);
            if (listing->next == listing->names.size()) return nullptr;
            std::strcpy(listing->entry.d_name, listing->names[listing->next++].c_str());
            return &listing->entry;
        };
        scoped.calls().closedir = [](DIR* handle) {
            --open_now;
            delete reinterpret_cast<Listing*>(handle);
            return 0;
        };
    }
};

TEST(ScanTree, WalksAnyDepthInConstantStackSpace) {
    FakeDeepTree fake;
    // The scan runs on a thread whose stack is far too small for one frame per level.
    struct Outcome {
        // Starts as a failure, so a scan that never stored its result cannot pass for a success.
        Result<TreeFileMap> files = fail(ErrorKind::io, "not run");
    } outcome;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 256 KiB over 3000 levels leaves about 87 bytes a level, too little for a recursive call at
    // each.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    // The thread takes a plain function pointer, so the outcome travels as the argument and not as
    // a capture.
    const auto run = [](void* argument) -> void* {
        static_cast<Outcome*>(argument)->files = scan_tree(std::string(FakeDeepTree::ROOT));
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &outcome), 0);
    // The result may be read only after the join: until then the thread can still be writing to
    // outcome, which lives on this function's stack.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);

    ASSERT_TRUE(outcome.files.has_value()) << outcome.files.error().message;
    std::string key;
    for (std::size_t level = 0; level < FakeDeepTree::DEPTH; ++level) key += "d/";
    key += "f";
    ASSERT_EQ(outcome.files->size(), 1u);
    EXPECT_EQ(outcome.files->begin()->first, key);
    EXPECT_EQ(outcome.files->begin()->second, std::string(FakeDeepTree::ROOT) + "/" + key);
    // Depth must not cost open listings either: the peak stays at 1 over all 3000 levels.
    EXPECT_EQ(FakeDeepTree::most_open, 1);
}

}  // namespace
}  // namespace pelk

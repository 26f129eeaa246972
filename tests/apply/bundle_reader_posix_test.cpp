/*
 * Checks how the two bounded readers treat POSIX file kinds and failing system calls. Real files,
 * links and pipes in a temporary tree cover the refusals, while replaced `open` and `pread` calls
 * cover what a tree cannot easily stage. Messages are compared whole, so a path that slipped into
 * one would fail the test.
 */
#include "apply/bundle_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tree/posix_support.h"
#include "tree/temp_tree.h"

namespace pelk {
namespace {

using pelk::testing::os_text;
using pelk::testing::ScopedCalls;
using pelk::testing::TempTree;

TEST(ReadManifestFile, RefusesWhatIsNotAFileWithinTheLimitWithoutNamingIt) {
    TempTree tree;
    tree.write("small", "abc");
    tree.make_directory("dir");
    // The target is a readable three-byte file, so the refusal must come from the link itself and
    // not from what it points at.
    pelk::testing::make_symlink(tree.path("small"), tree.path("link_to_small"));
    pelk::testing::make_symlink(tree.path("nowhere"), tree.path("dangling"));
    // Opening a pipe that has no writer normally blocks, so a reader that did so would hang here
    // instead of returning an error.
    pelk::testing::make_fifo(tree.path("fifo"));
    pelk::testing::make_sparse_file(tree.path("over_8MiB"), MAX_MANIFEST_BYTES + 1);
    for (const char* name : {"dir", "link_to_small", "dangling", "fifo", "over_8MiB"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_manifest_file(tree.path(name)).error().message, "delta manifest is absent, unsafe, or too large");
    }
}

// A manifest that passes the limit while it is read (another program appending to it) is refused
// once the byte past the limit is in, whatever its size was when it was opened; the reader holds
// no more than about twice the limit on the way.
TEST(ReadManifestFile, RefusesAManifestThatGrowsPastTheLimitWhileItIsRead) {
    TempTree tree;
    // Static because the replacement below captures nothing and could not reach an ordinary local.
    static std::string path;
    path = tree.write("delta-manifest.json", "{}");
    ScopedCalls scoped;
    scoped.calls().pread = [](int fd, void* buffer, size_t count, off_t offset) {
        // The first read starts at offset 0, when the file has already been opened at two bytes;
        // extending it here puts the growth between the open and the data.
        if (offset == 0) {
            EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(MAX_MANIFEST_BYTES) + 1), 0);
        }
        return pelk::fs::real_posix_calls().pread(fd, buffer, count, offset);
    };
    EXPECT_EQ(read_manifest_file(path).error().message, "delta manifest is absent, unsafe, or too large");
}

TEST(ReadManifestFile, ReportsMetadataAndReadFailuresWithoutThePath) {
    TempTree tree;
    const std::string path = tree.write("delta-manifest.json", "{}");
    EXPECT_EQ(read_manifest_file(tree.path("missing")).error().message, "read delta manifest metadata: " + os_text(ENOENT));

    // Replaced only after the missing-file check, which needs the real calls. The metadata step
    // still succeeds on the existing file, so the error carries the read prefix and not the
    // metadata one.
    ScopedCalls scoped;
    scoped.calls().open = [](const char*, int, mode_t) {
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(read_manifest_file(path).error().message, "read delta manifest: " + os_text(EACCES));
}

TEST(ReadManifestSignatureFile, RefusesWhatIsNotAFileWithinTheLimitAndReportsFailuresWithoutThePath) {
    TempTree tree;
    const std::string path = tree.write("delta-manifest.json.minisig", "untrusted comment:");
    tree.make_directory("dir");
    pelk::testing::make_symlink(path, tree.path("link"));
    pelk::testing::make_fifo(tree.path("fifo"));
    pelk::testing::make_sparse_file(tree.path("over_16KiB"), MAX_MANIFEST_SIGNATURE_BYTES + 1);
    for (const char* name : {"dir", "link", "fifo", "over_16KiB"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_manifest_signature_file(tree.path(name)).error().message,
                  "delta manifest signature is absent, unsafe, or too large");
    }
    // Unlike the manifest, a missing signature and one that cannot be opened share the same
    // prefix.
    EXPECT_EQ(read_manifest_signature_file(tree.path("missing")).error().message,
              "read delta manifest signature: " + os_text(ENOENT));

    ScopedCalls scoped;
    scoped.calls().open = [](const char*, int, mode_t) {
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(read_manifest_signature_file(path).error().message, "read delta manifest signature: " + os_text(EACCES));
}

}  // namespace
}  // namespace pelk

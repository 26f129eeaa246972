#include "create/bundle_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/format.h"
#include "create/payload_store.h"
#include "manifest/manifest_writer.h"

namespace pelk {
namespace {

TEST(BundleLimits, CountLimitIsInclusive) {
    EXPECT_TRUE(check_delta_file_count(100000, 100000).has_value());
    EXPECT_EQ(check_delta_file_count(100001, 100000), Result<void>(fail(ErrorKind::too_large, "delta contains too many files")));
}

// apply reads a manifest of up to 8 MiB; create must not write a larger one.
TEST(BundleLimits, ManifestSizeLimitIsTheOneApplyReads) {
    EXPECT_TRUE(check_manifest_size(0).has_value());
    EXPECT_TRUE(check_manifest_size(8388608).has_value());
    EXPECT_EQ(check_manifest_size(8388609), Result<void>(fail(ErrorKind::too_large, "delta contains too many files")));
}

// --- the manifest's size planned before any file is read

const std::string OLD_FILE = "/old/file";  // what a plan's path points to; never read here
const std::string NEW_FILE = "/new/file";
const std::string DIGEST_A(64, 'a');
const std::string DIGEST_B(64, 'b');

DeltaManifest head() {
    DeltaManifest m;
    m.product = "pelk";
    m.target = "windows-x86_64-nsis";
    m.from_version = "1.0.0";
    m.to_version = "1.0.1";
    return m;
}

enum class Side { added, deleted, both };

UnionPath planned(std::string path, Side side) {
    return {std::move(path), side == Side::added ? nullptr : &OLD_FILE, side == Side::deleted ? nullptr : &NEW_FILE};
}

// A manifest the walk could write for `paths`: a path in both trees is kept, patched or
// replaced as `both_action` says, every new size is `new_size`, and payloads are numbered in order.
DeltaManifest walked(const std::vector<UnionPath>& paths, FileAction both_action, std::uint64_t new_size) {
    DeltaManifest m = head();
    std::uint64_t payloads = 0;
    for (const UnionPath& item : paths) {
        FileEntry entry{item.path, FileAction::replace, DIGEST_A, DIGEST_B, new_size, {}};
        if (item.old_file == nullptr) entry.old_sha256.reset();
        if (item.new_file == nullptr) entry = {item.path, FileAction::delete_, DIGEST_A, {}, {}, {}};
        if (item.old_file != nullptr && item.new_file != nullptr) entry.action = both_action;
        if (entry.action == FileAction::keep) entry.new_sha256 = entry.old_sha256;
        if (entry.action == FileAction::patch || entry.action == FileAction::replace)
            entry.payload = payload_entry_text(payloads++);
        if (entry.action != FileAction::delete_) {
            ++m.target_file_count;
            m.target_size += new_size;
        }
        m.files.push_back(std::move(entry));
    }
    return m;
}

// Every kind of path, with paths the writer escapes.
std::vector<UnionPath> mixed_plan() {
    std::vector<UnionPath> paths;
    for (int i = 0; i < 300; ++i) {
        const std::string name = format("dir {}/\"quoted\" \\ {}.txt\t\xC3\xA9", i % 7, i);
        paths.push_back(planned(name, i % 3 == 0 ? Side::added : i % 3 == 1 ? Side::deleted : Side::both));
    }
    return paths;
}

// At its largest form every entry is exactly as large as planned: a replaced 2 GiB file for
// every path of the new tree, the payloads numbered up to the last one.
TEST(BundleLimits, ThePlannedSizeIsTheLargestManifestTheWalkCanWrite) {
    const std::vector<UnionPath> paths = mixed_plan();
    EXPECT_EQ(planned_manifest_size_bound(head(), paths),
              encode_manifest(walked(paths, FileAction::replace, 2147483648u)).size());
    EXPECT_EQ(planned_manifest_size_bound(head(), {}), encode_manifest(head()).size());
    const std::vector<UnionPath> deleted_only = {planned("a", Side::deleted), planned("b", Side::deleted)};
    EXPECT_EQ(planned_manifest_size_bound(head(), deleted_only),
              encode_manifest(walked(deleted_only, FileAction::keep, 0)).size());
}

// Whatever the walk decides, the real manifest is no larger, and smaller only by what the plan
// cannot know: the actions chosen (a kept file has no payload), the digits of the sizes.
TEST(BundleLimits, ThePlannedSizeBoundsEveryManifestTheWalkCanWriteClosely) {
    const std::vector<UnionPath> paths = mixed_plan();
    const std::uint64_t bound = planned_manifest_size_bound(head(), paths);
    constexpr std::uint64_t kMostBelowAnEntry = 51;  // a kept 1-digit file: 3 action + 39 payload + 9 size
    constexpr std::uint64_t kMostBelowTheHead = 11;  // target_size "0" for 429496729600 (200 x 2 GiB)
    for (const FileAction action : {FileAction::keep, FileAction::patch, FileAction::replace}) {
        for (const std::uint64_t new_size : {0ull, 4096ull, 2147483648ull}) {
            SCOPED_TRACE(format("{} {}", action_text(action), new_size));
            const std::uint64_t real = encode_manifest(walked(paths, action, new_size)).size();
            EXPECT_LE(real, bound);
            EXPECT_LE(bound - real, kMostBelowAnEntry * paths.size() + kMostBelowTheHead);
        }
    }
    // The farthest below: 100 kept files, 100 added ones and the head, each with 1-digit sizes.
    const std::uint64_t kept_tiny = encode_manifest(walked(paths, FileAction::keep, 0)).size();
    EXPECT_EQ(bound - kept_tiny, 100 * kMostBelowAnEntry + 100 * 9 + kMostBelowTheHead);
}

// A plan whose largest manifest is exactly 8 MiB passes; one byte more in one path is refused.
// 3,000 paths of about 2,500 bytes come near the limit; the last one is lengthened up to it.
TEST(BundleLimits, APlanJustUnderTheLimitPassesAndJustOverIsRefused) {
    constexpr int kPaths = 3000;
    std::vector<UnionPath> paths;
    for (int i = 0; i < kPaths; ++i)
        paths.push_back(planned(format("d{}/{}", i, std::string(2500, 'n')), static_cast<Side>(i % 3)));
    const std::uint64_t unpadded = planned_manifest_size_bound(head(), paths);
    ASSERT_LT(unpadded, MAX_MANIFEST_BYTES);
    paths.back().path += std::string(MAX_MANIFEST_BYTES - unpadded, 'p');  // plain bytes: one each

    EXPECT_EQ(planned_manifest_size_bound(head(), paths), MAX_MANIFEST_BYTES);
    EXPECT_TRUE(check_planned_manifest_size(head(), paths).has_value());
    const std::uint64_t real = encode_manifest(walked(paths, FileAction::patch, 2048)).size();
    EXPECT_LE(real, MAX_MANIFEST_BYTES);
    EXPECT_GT(real, MAX_MANIFEST_BYTES - 12 * kPaths);  // a patch: 2 for the action, 6 for the size digits

    paths.back().path += "p";
    EXPECT_EQ(check_planned_manifest_size(head(), paths), Result<void>(fail(ErrorKind::too_large, "delta contains too many files")));
}

}  // namespace
}  // namespace pelk

#include "create/bundle_limits.h"

#include <algorithm>
#include <limits>
#include <string>

#include "create/create_messages.h"
#include "create/payload_store.h"
#include "manifest/manifest_writer.h"
#include "tree/guarded_read.h"
#include "tree/sha256.h"

namespace pelk {
namespace {

// The largest entry the walk can make for a path of each kind, but for the path itself, which
// is filled in for each path in turn.
class LargestEntries {
public:
    explicit LargestEntries(std::uint64_t highest_payload_number) {
        const std::string digest = digest_text(Sha256Digest{});
        added_ = {"", FileAction::replace, {}, digest, MAX_TREE_FILE_BYTES, payload_entry_text(highest_payload_number)};
        deleted_ = {"", FileAction::delete_, digest, {}, {}, {}};
        in_both_ = {"", FileAction::replace, digest, digest, MAX_TREE_FILE_BYTES, added_.payload};
    }

    [[nodiscard]] std::uint64_t size_for(const UnionPath& item) {
        FileEntry& entry = item.old_file == nullptr ? added_ : item.new_file == nullptr ? deleted_ : in_both_;
        entry.path = item.path;
        return encoded_entry_size(entry);
    }

private:
    FileEntry added_;
    FileEntry deleted_;
    FileEntry in_both_;
};

}  // namespace

Result<void> check_delta_file_count(std::size_t path_count, std::size_t limit) {
    if (path_count > limit) return fail(ErrorKind::too_large, std::string(create_messages::TOO_MANY_FILES));
    return {};
}

Result<void> check_manifest_size(std::uint64_t manifest_bytes) {
    if (manifest_bytes > MAX_MANIFEST_BYTES)
        return fail(ErrorKind::too_large, std::string(create_messages::TOO_MANY_FILES));
    return {};
}

std::uint64_t planned_manifest_size_bound(const DeltaManifest& head, const std::vector<UnionPath>& paths) {
    const auto new_files = static_cast<std::uint64_t>(
        std::ranges::count_if(paths, [](const UnionPath& item) { return item.new_file != nullptr; }));
    DeltaManifest largest_head;
    largest_head.schema_version = head.schema_version;
    largest_head.product = head.product;
    largest_head.target = head.target;
    largest_head.from_version = head.from_version;
    largest_head.to_version = head.to_version;
    largest_head.target_file_count = new_files;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    largest_head.target_size = new_files > most / MAX_TREE_FILE_BYTES ? most : new_files * MAX_TREE_FILE_BYTES;

    // Payloads are numbered from 0, one for each new-tree file at most.
    LargestEntries entries(new_files == 0 ? 0 : new_files - 1);
    std::uint64_t size = encoded_head_size(largest_head, paths.size());
    for (const UnionPath& item : paths) size += entries.size_for(item);
    return size;
}

Result<void> check_planned_manifest_size(const DeltaManifest& head, const std::vector<UnionPath>& paths) {
    return check_manifest_size(planned_manifest_size_bound(head, paths));
}

}  // namespace pelk

#include "create/union_walk.h"

#include <algorithm>

#include "common/checked_sum.h"
#include "create/create_messages.h"
#include "create/patch_queue.h"
#include "tree/guarded_read.h"
#include "tree/sha256.h"

namespace pelk {
namespace {

// The whole content of a tree file, once the queue has made room for `bytes` in all.
[[nodiscard]] Result<Bytes> read_tree_file(const std::string& path, PatchQueue& patches) {
    PELK_ASSIGN_OR_RETURN(GuardedFile file, open_guarded_file(path, fs::WriteSharing::shared));
    PELK_TRY(patches.make_room(file.size));
    return read_opened_file(file, path);
}

// Only in the new tree: a replace entry whose payload is the whole content, without old digest.
[[nodiscard]] Result<FileEntry> added_file_entry(const UnionPath& item, PayloadStore& payloads, PatchQueue& patches,
                                                 std::uint64_t& target_size) {
    PELK_ASSIGN_OR_RETURN(const Bytes new_content, read_tree_file(*item.new_file, patches));
    PELK_ASSIGN_OR_RETURN(target_size,
                          checked_sum(target_size, new_content.size(), create_messages::TARGET_SIZE_OVERFLOW));
    PELK_ASSIGN_OR_RETURN(std::string payload, payloads.write_next(new_content));
    FileEntry entry;
    entry.path = item.path;
    entry.action = FileAction::replace;
    entry.new_sha256 = sha256_hex(new_content);
    entry.new_size = new_content.size();
    entry.payload = std::move(payload);
    return entry;
}

// Only in the old tree: a delete entry that names the digest apply must find before removing.
[[nodiscard]] Result<FileEntry> deleted_file_entry(const UnionPath& item, PatchQueue& patches) {
    PELK_ASSIGN_OR_RETURN(const Bytes old_content, read_tree_file(*item.old_file, patches));
    FileEntry entry;
    entry.path = item.path;
    entry.action = FileAction::delete_;
    entry.old_sha256 = sha256_hex(old_content);
    return entry;
}

// In both trees: keep when the contents agree (so do their digests, computed once), else the
// entries[index] the queue completes with its digests, computed while it is encoded, and with a
// patch or the whole new content once its encode has ended. The old file is read
// before the new one, and a failure of the old one's read comes first, as when each is read
// whole before the next is opened; the sizes of both are known before either is read.
[[nodiscard]] Result<void> add_common_entry(const UnionPath& item, PatchQueue& patches, WalkResult& walk) {
    PELK_ASSIGN_OR_RETURN(GuardedFile old_file, open_guarded_file(*item.old_file, fs::WriteSharing::shared));
    Result<GuardedFile> new_opened = open_guarded_file(*item.new_file, fs::WriteSharing::shared);
    PELK_TRY(patches.make_room(old_file.size + (new_opened ? new_opened->size : 0)));
    PELK_ASSIGN_OR_RETURN(Bytes old_content, read_opened_file(old_file, *item.old_file));
    PELK_ASSIGN_OR_RETURN(GuardedFile new_file, std::move(new_opened));
    PELK_ASSIGN_OR_RETURN(Bytes new_content, read_opened_file(new_file, *item.new_file));

    FileEntry entry;
    entry.path = item.path;
    entry.action = FileAction::keep;
    entry.new_size = new_content.size();
    PELK_ASSIGN_OR_RETURN(walk.target_size, checked_sum(walk.target_size, new_content.size(),
                                                        create_messages::TARGET_SIZE_OVERFLOW));
    if (std::ranges::equal(old_content, new_content)) {
        entry.new_sha256 = sha256_hex(new_content);
        entry.old_sha256 = entry.new_sha256;
        walk.entries.push_back(std::move(entry));
        return {};
    }
    const std::size_t index = walk.entries.size();
    walk.entries.push_back(std::move(entry));
    return patches.start(index, std::move(old_content), std::move(new_content));
}

[[nodiscard]] Result<void> add_entry(const UnionPath& item, PayloadStore& payloads, PatchQueue& patches,
                                     WalkResult& walk) {
    if (item.old_file != nullptr && item.new_file != nullptr) return add_common_entry(item, patches, walk);
    PELK_ASSIGN_OR_RETURN(FileEntry entry, item.old_file == nullptr
                                               ? added_file_entry(item, payloads, patches, walk.target_size)
                                               : deleted_file_entry(item, patches));
    walk.entries.push_back(std::move(entry));
    return {};
}

}  // namespace

Result<WalkResult> walk_union(const std::vector<UnionPath>& paths, PayloadStore& payloads, WorkerPool& pool) {
    WalkResult walk;
    walk.entries.reserve(paths.size());
    PatchQueue patches(pool, payloads, walk.entries);
    for (const UnionPath& item : paths) {
        // The encodes still pending belong to earlier paths, so their faults come first.
        if (Result<void> added = add_entry(item, payloads, patches, walk); !added) {
            PELK_TRY(patches.finish_all());
            return std::unexpected(std::move(added).error());
        }
    }
    PELK_TRY(patches.finish_all());
    for (const FileEntry& entry : walk.entries)
        if (entry.action != FileAction::delete_) ++walk.target_file_count;
    return walk;
}

}  // namespace pelk

#include "create/union_walk.h"

#include <optional>

#include "codec/encode/patch_encoder.h"
#include "common/checked_sum.h"
#include "create/create_messages.h"
#include "create/patch_choice.h"
#include "tree/guarded_read.h"
#include "tree/sha256.h"

namespace pelk {
namespace {

// The patch from old to new when it is worth storing, or nothing when the whole new content
// is the better payload. A changed file is encoded even when its old content is empty, so
// every changed file costs one encoding whatever the outcome.
[[nodiscard]] Result<std::optional<Bytes>> encode_worthwhile_patch(ByteView old_content, ByteView new_content) {
    if (!patch_can_encode(old_content.size())) return std::nullopt;
    PELK_ASSIGN_OR_RETURN(Bytes patch, encode_patch(old_content, new_content));
    if (!patch_is_used(old_content.size(), patch.size(), new_content.size())) return std::nullopt;
    return patch;
}

// Only in the new tree: a replace entry whose payload is the whole content, without old digest.
[[nodiscard]] Result<FileEntry> added_file_entry(const UnionPath& item, PayloadStore& payloads,
                                                 std::uint64_t& target_size) {
    PELK_ASSIGN_OR_RETURN(const Bytes new_content, read_guarded_file(*item.new_file));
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
[[nodiscard]] Result<FileEntry> deleted_file_entry(const UnionPath& item) {
    PELK_ASSIGN_OR_RETURN(const Bytes old_content, read_guarded_file(*item.old_file));
    FileEntry entry;
    entry.path = item.path;
    entry.action = FileAction::delete_;
    entry.old_sha256 = sha256_hex(old_content);
    return entry;
}

// In both trees: keep when the digests agree, else a patch or the whole new content.
[[nodiscard]] Result<FileEntry> common_file_entry(const UnionPath& item, PayloadStore& payloads,
                                                  std::uint64_t& target_size) {
    PELK_ASSIGN_OR_RETURN(const Bytes old_content, read_guarded_file(*item.old_file));
    PELK_ASSIGN_OR_RETURN(const Bytes new_content, read_guarded_file(*item.new_file));
    FileEntry entry;
    entry.path = item.path;
    entry.action = FileAction::keep;
    entry.old_sha256 = sha256_hex(old_content);
    entry.new_sha256 = sha256_hex(new_content);
    entry.new_size = new_content.size();
    PELK_ASSIGN_OR_RETURN(target_size,
                          checked_sum(target_size, new_content.size(), create_messages::TARGET_SIZE_OVERFLOW));
    if (entry.old_sha256 == entry.new_sha256) return entry;

    PELK_ASSIGN_OR_RETURN(const std::optional<Bytes> patch, encode_worthwhile_patch(old_content, new_content));
    entry.action = patch ? FileAction::patch : FileAction::replace;
    PELK_ASSIGN_OR_RETURN(entry.payload, payloads.write_next(patch ? ByteView(*patch) : ByteView(new_content)));
    return entry;
}

[[nodiscard]] Result<FileEntry> entry_for(const UnionPath& item, PayloadStore& payloads, std::uint64_t& target_size) {
    if (item.old_file == nullptr) return added_file_entry(item, payloads, target_size);
    if (item.new_file == nullptr) return deleted_file_entry(item);
    return common_file_entry(item, payloads, target_size);
}

}  // namespace

Result<WalkResult> walk_union(const std::vector<UnionPath>& paths, PayloadStore& payloads) {
    WalkResult walk;
    walk.entries.reserve(paths.size());
    for (const UnionPath& item : paths) {
        PELK_ASSIGN_OR_RETURN(FileEntry entry, entry_for(item, payloads, walk.target_size));
        if (entry.action != FileAction::delete_) ++walk.target_file_count;
        walk.entries.push_back(std::move(entry));
    }
    return walk;
}

}  // namespace pelk

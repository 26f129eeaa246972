#include "apply/entry_loop.h"

#include <string_view>
#include <utility>
#include <vector>

#include "apply/bundle_reader.h"
#include "apply/entry_target.h"
#include "apply/patch_entry.h"
#include "common/format.h"
#include "common/text.h"
#include "manifest/validate.h"
#include "tree/content_measure.h"
#include "tree/fs.h"
#include "tree/guarded_read.h"
#include "tree/relative_path.h"
#include "tree/staged_write.h"

namespace pelk {
namespace {

Result<void> verify_kept_file(const FileEntry& entry, const std::string& target) {
    PELK_ASSIGN_OR_RETURN(const std::string_view old_sha256, required_sha256(entry, DigestField::old_sha256));
    return verify_file(target, old_sha256, entry.new_size);
}

// The new content has been written to the staging file and measured on its way; it is committed
// only once it proves to be what the entry says.
[[nodiscard]] Result<void> commit_verified(const FileEntry& entry, StagedFile& staged, MeasuringSink& produced) {
    PELK_ASSIGN_OR_RETURN(const std::string_view new_sha256, required_sha256(entry, DigestField::new_sha256));
    PELK_TRY(verify_measure(produced.finish(), new_sha256, entry.new_size, entry.path));
    return staged.commit();
}

// The patch decoded from the old file (read where its records ask) into `produced`, which hashes
// and writes the output on the decoding thread. The old file is not hashed again here: the gate
// hashed it, and an old file that changed since cannot give the output its digest, which is
// checked before anything is committed. It is closed again on return, before anything may replace
// it (Windows keeps the name of an open file that is deleted).
[[nodiscard]] Result<void> decode_into(const FileEntry& entry, const std::string& target, const std::string& bundle_dir,
                                       ByteSink& produced, WorkerPool& pool) {
    PELK_ASSIGN_OR_RETURN(GuardedFile old_file, open_guarded_file(target, fs::WriteSharing::shared));
    PELK_ASSIGN_OR_RETURN(OpenPayload patch, open_payload(bundle_dir, entry));
    GuardedSource old_source(old_file.file, target, old_file.size);
    GuardedSource patch_source(patch.guarded.file, patch.path, patch.guarded.size);
    return write_patched_content(old_source, patch_source, entry, produced, pool);
}

Result<void> patch_file(const FileEntry& entry, std::uint64_t index, const std::string& target,
                        const std::string& bundle_dir, WorkerPool& pool) {
    StagedFile staged(target, index);
    MeasuringSink produced(&staged);
    PELK_TRY(decode_into(entry, target, bundle_dir, produced, pool));
    return commit_verified(entry, staged, produced);
}

// A replacement either names the file it replaces or claims a free path: it never overwrites
// a file it has not verified.
Result<void> check_replaced_file(const FileEntry& entry, const std::string& target) {
    if (entry.old_sha256) return verify_file(target, *entry.old_sha256, std::nullopt);
    if (fs::path_exists(target)) return fail(format("new file already exists: {}", entry.path));
    return {};
}

// The payload is copied in pieces, and no further than one piece past the largest size the
// entry can accept.
Result<void> replace_file(const FileEntry& entry, std::uint64_t index, const std::string& target,
                          const std::string& bundle_dir) {
    PELK_TRY(check_replaced_file(entry, target));
    PELK_ASSIGN_OR_RETURN(OpenPayload payload, open_payload(bundle_dir, entry));
    StagedFile staged(target, index);
    MeasuringSink produced(&staged);
    PELK_TRY(stream_file(payload.guarded.file, payload.path, produced, new_size_limit(entry)));
    return commit_verified(entry, staged, produced);
}

Result<void> delete_old_file(const FileEntry& entry, const std::string& target) {
    PELK_ASSIGN_OR_RETURN(const std::string_view old_sha256, required_sha256(entry, DigestField::old_sha256));
    PELK_TRY(verify_file(target, old_sha256, std::nullopt));
    if (auto deleted = fs::delete_file(target); !deleted) return fail(path_error("delete", entry.path, deleted.error()));
    return {};
}

// A staging file that an earlier run completed, and whose old file it already removed: only the
// rename is left.
Result<void> commit_staged_file(const FileEntry& entry, std::uint64_t index, const std::string& base_dir) {
    PELK_ASSIGN_OR_RETURN(const std::string target, target_path(entry, base_dir));
    if (auto renamed = fs::rename_replacing(staging_path(target, index), target); !renamed)
        return fail(path_error("commit", target, renamed.error()));
    return {};
}

// Staging files of earlier runs that no entry needs: they would stop an entry that stages under
// the same name.
Result<void> remove_debris(const std::vector<std::string>& debris) {
    for (const std::string& path : debris)
        if (auto deleted = fs::delete_file(path); !deleted) return fail(path_error("delete", path, deleted.error()));
    return {};
}

}  // namespace

Result<void> apply_entry(const FileEntry& entry, std::uint64_t index, const std::string& base_dir,
                         const std::string& bundle_dir, WorkerPool& pool) {
    PELK_ASSIGN_OR_RETURN(const std::string target, target_path(entry, base_dir));
    switch (entry.action) {
        case FileAction::keep: return verify_kept_file(entry, target);
        case FileAction::patch: return patch_file(entry, index, target, bundle_dir, pool);
        case FileAction::replace: return replace_file(entry, index, target, bundle_dir);
        case FileAction::delete_: return delete_old_file(entry, target);
    }
    std::unreachable();
}

Result<void> apply_entries(const DeltaManifest& manifest, const ApplyPlan& plan, const std::string& base_dir,
                          const std::string& bundle_dir, WorkerPool& pool) {
    PELK_TRY(remove_debris(plan.debris));
    for (std::size_t index = 0; index < manifest.files.size(); ++index) {
        const FileEntry& entry = manifest.files[index];
        switch (plan.steps[index]) {
            case EntryStep::skip: break;
            case EntryStep::commit_staged: PELK_TRY(commit_staged_file(entry, index, base_dir)); break;
            case EntryStep::carry_out: PELK_TRY(apply_entry(entry, index, base_dir, bundle_dir, pool)); break;
        }
    }
    return {};
}

}  // namespace pelk

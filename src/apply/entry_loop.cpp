#include "apply/entry_loop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apply/apply_messages.h"
#include "apply/bundle_reader.h"
#include "apply/patch_entry.h"
#include "apply/target_tree.h"
#include "common/format.h"
#include "manifest/validate.h"
#include "tree/content_measure.h"
#include "tree/fs.h"
#include "tree/guarded_read.h"
#include "tree/staged_write.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

Result<void> verify_kept_file(const FileEntry& entry, const PlannedEntry& planned) {
    PELK_ASSIGN_OR_RETURN(const std::string_view old_sha256, required_sha256(entry, DigestField::old_sha256));
    return verify_file(planned.target, old_sha256, entry.new_size, planned.label);
}

// A plan that the gate made holds a checked payload for every entry it leaves to do that writes
// content, and a header for every patch among them.
[[nodiscard]] Result<void> check_planned_payload(const FileEntry& entry, const PlannedEntry& planned) {
    const bool complete = planned.payload && (entry.action != FileAction::patch || planned.patch_header);
    if (!complete) return fail(payload_missing(entry.path));
    return {};
}

// The new content has been written to the staging file and measured on its way; it is committed
// only once it proves to be what the entry says.
[[nodiscard]] Result<void> commit_verified(const FileEntry& entry, StagedFile& staged, MeasuringSink& produced) {
    PELK_ASSIGN_OR_RETURN(const std::string_view new_sha256, required_sha256(entry, DigestField::new_sha256));
    PELK_TRY(verify_measure(produced.finish(), new_sha256, entry.new_size, entry.path));
    return staged.commit();
}

// The patch decoded from the old file (read where its records ask) into `produced`, which hashes
// and writes the output on the decoding thread; its header is the one the gate parsed. The old
// file is not hashed again here: the gate hashed it, and an old file that changed since cannot
// give the output its digest, which is checked before anything is committed. It is closed again on
// return, before anything may replace it (Windows keeps the name of an open file that is deleted).
[[nodiscard]] Result<void> decode_into(const FileEntry& entry, const PlannedEntry& planned, ByteSink& produced,
                                       PatchDecoder& decoder) {
    PELK_ASSIGN_OR_RETURN(GuardedFile old_file, open_guarded_file(planned.target, fs::WriteSharing::shared));
    PELK_ASSIGN_OR_RETURN(GuardedFile patch, reopen_payload(*planned.payload, entry.path));
    GuardedSource old_source(old_file.file, planned.target, old_file.size);
    GuardedSource patch_source(patch.file, planned.payload->path, patch.size);
    return write_patched_content(old_source, patch_source, *planned.patch_header, entry, produced, decoder);
}

// An installed file whose name differs from the entry's only in letter case takes the entry's
// spelling before new content replaces it: a rename onto a name that differs only in case may
// keep the old name, and written content is to stand under the name the manifest gives it.
[[nodiscard]] Result<void> take_entry_spelling(const PlannedEntry& planned) {
    if (!planned.installed_spelling) return {};
    if (auto renamed = fs::rename_replacing(*planned.installed_spelling, planned.target); !renamed)
        return fail(on_path(std::move(renamed).error(), apply_messages::RENAME, *planned.installed_spelling));
    return {};
}

Result<void> patch_file(const FileEntry& entry, std::uint64_t index, const PlannedEntry& planned,
                        PatchDecoder& decoder) {
    PELK_TRY(check_planned_payload(entry, planned));
    PELK_TRY(take_entry_spelling(planned));
    StagedFile staged(planned.target, index);
    MeasuringSink produced(&staged);
    PELK_TRY(decode_into(entry, planned, produced, decoder));
    return commit_verified(entry, staged, produced);
}

// A replacement either names the file it replaces or claims a free path: it never overwrites
// a file it has not verified, nor a path that it cannot tell free (the probe's error, worded as
// reading the target).
Result<void> check_replaced_file(const FileEntry& entry, const PlannedEntry& planned) {
    if (entry.old_sha256) return verify_file(planned.target, *entry.old_sha256, std::nullopt, planned.label);
    auto taken = fs::path_exists(planned.target);
    if (!taken) return fail(on_path(std::move(taken).error(), tree_messages::READ_METADATA, planned.target));
    if (*taken) return fail(new_file_exists(entry.path));
    return {};
}

// The payload is copied in pieces, and no further than one piece past the largest size the
// entry can accept.
Result<void> replace_file(const FileEntry& entry, std::uint64_t index, const PlannedEntry& planned) {
    PELK_TRY(check_planned_payload(entry, planned));
    PELK_TRY(check_replaced_file(entry, planned));
    PELK_TRY(take_entry_spelling(planned));
    PELK_ASSIGN_OR_RETURN(GuardedFile payload, reopen_payload(*planned.payload, entry.path));
    StagedFile staged(planned.target, index);
    MeasuringSink produced(&staged);
    PELK_TRY(stream_file(payload.file, planned.payload->path, produced, new_size_limit(entry)));
    return commit_verified(entry, staged, produced);
}

Result<void> delete_old_file(const FileEntry& entry, const PlannedEntry& planned) {
    PELK_ASSIGN_OR_RETURN(const std::string_view old_sha256, required_sha256(entry, DigestField::old_sha256));
    PELK_TRY(verify_file(planned.target, old_sha256, std::nullopt, planned.label));
    auto deleted = fs::delete_file(planned.target);
    if (deleted) return {};
    // A file whose name stays is an installed file held by a program, named by its full path as
    // the gate names one; a delete that failed names its entry.
    if (fs::name_stays(deleted.error())) return fail(fs::in_use(std::move(deleted).error(), planned.target));
    return fail(on_path(std::move(deleted).error(), tree_messages::DELETE_FILE, entry.path));
}

// A staging file that an earlier run completed, and whose old file it already removed: only the
// rename is left.
Result<void> commit_staged_file(std::uint64_t index, const PlannedEntry& planned) {
    if (auto renamed = fs::rename_replacing(staging_path(planned.target, index), planned.target); !renamed)
        return fail(on_path(std::move(renamed).error(), tree_messages::COMMIT, planned.target));
    return {};
}

// Staging files of earlier runs that no entry needs: they would stop an entry that stages under
// the same name.
Result<void> remove_debris(const std::vector<std::string>& debris) {
    for (const std::string& path : debris) {
        auto deleted = fs::delete_file(path);
        if (deleted) continue;
        if (fs::name_stays(deleted.error())) return fail(fs::in_use(std::move(deleted).error(), path));
        return fail(on_path(std::move(deleted).error(), tree_messages::DELETE_FILE, path));
    }
    return {};
}

}  // namespace

Result<void> apply_entry(const FileEntry& entry, std::uint64_t index, const PlannedEntry& planned,
                         PatchDecoder& decoder) {
    switch (entry.action) {
        case FileAction::keep: return verify_kept_file(entry, planned);
        case FileAction::patch: return patch_file(entry, index, planned, decoder);
        case FileAction::replace: return replace_file(entry, index, planned);
        case FileAction::delete_: return delete_old_file(entry, planned);
    }
    std::unreachable();
}

Result<void> apply_entries(const DeltaManifest& manifest, const ApplyPlan& plan, WorkerPool& pool) {
    PELK_TRY(remove_debris(plan.debris));
    PatchDecoder decoder(pool);
    for (std::size_t index = 0; index < manifest.files.size(); ++index) {
        const PlannedEntry& planned = plan.entries[index];
        switch (planned.step) {
            case EntryStep::skip: break;
            case EntryStep::commit_staged: PELK_TRY(commit_staged_file(index, planned)); break;
            case EntryStep::carry_out: PELK_TRY(apply_entry(manifest.files[index], index, planned, decoder)); break;
        }
    }
    return {};
}

}  // namespace pelk

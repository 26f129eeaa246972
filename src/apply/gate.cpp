#include "apply/gate.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "apply/apply_messages.h"
#include "apply/bundle_reader.h"
#include "apply/patch_entry.h"
#include "apply/target_tree.h"
#include "common/checked_sum.h"
#include "common/format.h"
#include "common/text.h"
#include "common/worker_pool.h"
#include "manifest/validate.h"
#include "tree/fs.h"
#include "tree/guarded_read.h"
#include "tree/relative_path.h"
#include "tree/scan.h"
#include "tree/staged_write.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

bool writes_content(const FileEntry& entry) {
    return entry.action == FileAction::patch || entry.action == FileAction::replace;
}

// What the gate found of one entry's files, and what the plan is to hold of the entry.
struct EntryFiles {
    PlannedEntry planned;
    std::string staging;  // relative path of its staging file; empty for an entry that writes none
    std::optional<Result<ContentMeasure>> target_measure;  // only where the scan found a file
    std::optional<Result<ContentMeasure>> staged_measure;  // likewise
};

// Whether two full paths are spelled alike: the same bytes, either separator matching either (a
// scan joins every name with the native separator, a target keeps the entry's "/").
[[nodiscard]] bool spelled_alike(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return x == y || (is_native_separator(x) && is_native_separator(y)); });
}

// The entry's target, once the path rules accept its path (their message), the label that its
// messages use, and the spelling the tree gives it.
[[nodiscard]] Result<PlannedEntry> plan_target(const FileEntry& entry, const TreeFileMap& tree,
                                               const std::string& base_dir) {
    PELK_TRY(validate_relative_path(entry.path));
    PlannedEntry planned;
    planned.target = join_relative_path(base_dir, entry.path);
    planned.label = entry.action == FileAction::patch ? entry.path : display_path(planned.target);
    if (const auto installed = tree.find(entry.path); installed != tree.end() && !spelled_alike(installed->second, planned.target))
        planned.installed_spelling = installed->second;
    return planned;
}

[[nodiscard]] Result<std::vector<EntryFiles>> plan_targets(const DeltaManifest& manifest, const TreeFileMap& tree,
                                                           const std::string& base_dir) {
    std::vector<EntryFiles> files(manifest.files.size());
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        PELK_ASSIGN_OR_RETURN(files[i].planned, plan_target(manifest.files[i], tree, base_dir));
        if (writes_content(manifest.files[i])) files[i].staging = staging_path(manifest.files[i].path, i);
    }
    return files;
}

// Every entry's target and the staging file of an entry that writes content, where the scan found
// them: read once each, several at once on `pool`, the largest first by the sizes the manifest
// knows. A file that cannot be read holds its message.
void measure_entries(const DeltaManifest& manifest, const TreeFileMap& tree, std::vector<EntryFiles>& files,
                     WorkerPool& pool) {
    struct Job {
        std::size_t entry;
        bool staged;
    };
    std::vector<Job> jobs;
    std::vector<std::uint64_t> weights;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const std::uint64_t weight = manifest.files[i].new_size.value_or(0);
        if (tree.contains(manifest.files[i].path)) {
            jobs.push_back({i, false});
            weights.push_back(weight);
        }
        if (files[i].staging.empty() || !tree.contains(files[i].staging)) continue;
        jobs.push_back({i, true});
        weights.push_back(weight);
    }
    run_on_workers_longest_first(pool, weights, [&](std::size_t j) {
        EntryFiles& entry = files[jobs[j].entry];
        if (jobs[j].staged)
            entry.staged_measure = measure_guarded_file(tree.at(entry.staging));
        else
            entry.target_measure = measure_guarded_file(entry.planned.target);
    });
}

[[nodiscard]] bool holds(const std::optional<Result<ContentMeasure>>& measure, const std::optional<std::string>& sha256,
                         std::optional<std::uint64_t> size) {
    return measure && *measure && sha256 && verify_measure(**measure, *sha256, size, "").has_value();
}

// Nothing stands at the target: no file, no directory (a file where a directory of the path should
// be counts as nothing there). A target that cannot be told absent fails as reading its metadata.
[[nodiscard]] Result<bool> target_absent(const EntryFiles& files) {
    if (files.target_measure) return false;
    auto exists = fs::path_exists(files.planned.target);
    if (!exists) return fail(on_path(std::move(exists).error(), tree_messages::READ_METADATA, files.planned.target));
    return !*exists;
}

// The target's measure; where the scan found no file there, the message with which reading it
// ends ("read metadata {}: {}" for nothing, "file is absent, unsafe, or too large: {}" for a
// directory).
[[nodiscard]] Result<ContentMeasure> target_content(const EntryFiles& files) {
    if (files.target_measure) return *files.target_measure;
    return measure_guarded_file(files.planned.target);
}

// The state table of an entry whose action writes content.
[[nodiscard]] Result<EntryStep> written_entry_step(const FileEntry& entry, const EntryFiles& files) {
    PELK_ASSIGN_OR_RETURN(const bool absent, target_absent(files));
    if (absent && holds(files.staged_measure, entry.new_sha256, entry.new_size)) return EntryStep::commit_staged;
    if (!entry.old_sha256) {  // a new file
        if (absent) return EntryStep::carry_out;
        if (holds(files.target_measure, entry.new_sha256, entry.new_size)) return EntryStep::skip;
        return fail(new_file_exists(entry.path));
    }
    PELK_ASSIGN_OR_RETURN(const ContentMeasure measure, target_content(files));
    if (holds(files.target_measure, entry.old_sha256, std::nullopt)) return EntryStep::carry_out;
    if (holds(files.target_measure, entry.new_sha256, entry.new_size)) return EntryStep::skip;
    PELK_TRY(verify_measure(measure, *entry.old_sha256, std::nullopt, files.planned.label));
    return EntryStep::carry_out;
}

[[nodiscard]] Result<EntryStep> entry_step(const FileEntry& entry, const EntryFiles& files) {
    switch (entry.action) {
        case FileAction::keep: {
            PELK_ASSIGN_OR_RETURN(const std::string_view old_sha256, required_sha256(entry, DigestField::old_sha256));
            PELK_ASSIGN_OR_RETURN(const ContentMeasure measure, target_content(files));
            PELK_TRY(verify_measure(measure, old_sha256, entry.new_size, files.planned.label));
            return EntryStep::skip;
        }
        case FileAction::delete_: {
            PELK_ASSIGN_OR_RETURN(const std::string_view old_sha256, required_sha256(entry, DigestField::old_sha256));
            // No file there is done, also where a directory stands now: a release may turn a file
            // into a directory of new files, which the entries after this one create.
            if (!files.target_measure) return EntryStep::skip;
            PELK_ASSIGN_OR_RETURN(const ContentMeasure measure, *files.target_measure);
            PELK_TRY(verify_measure(measure, old_sha256, std::nullopt, files.planned.label));
            return EntryStep::carry_out;
        }
        case FileAction::patch:
        case FileAction::replace:
            PELK_TRY(required_sha256(entry, DigestField::new_sha256));
            return written_entry_step(entry, files);
    }
    std::unreachable();
}

// The payload as far as it can be judged without producing the new content (a replacement's size,
// a patch's header), put in the plan as the entry loop will need it.
[[nodiscard]] Result<void> check_payload_file(const FileEntry& entry, const std::string& bundle_dir,
                                              PlannedEntry& planned) {
    PELK_ASSIGN_OR_RETURN(OpenPayload payload, open_payload(bundle_dir, entry));
    planned.payload = checked_payload(payload);
    if (entry.action == FileAction::replace) return check_size(payload.guarded.size, entry.new_size, entry.path);
    GuardedSource source(payload.guarded.file, payload.path, payload.guarded.size);
    PELK_ASSIGN_OR_RETURN(planned.patch_header, check_patch_payload(source, entry));
    return {};
}

// For an entry that writes content, its payload and its staging name, put in the plan: the checks
// that read nothing of the installed tree.
[[nodiscard]] Result<void> check_bundle_entry(const FileEntry& entry, std::uint64_t index, const std::string& bundle_dir,
                                              PlannedEntry& planned) {
    if (!writes_content(entry)) return {};
    PELK_TRY(check_payload_file(entry, bundle_dir, planned));
    return check_staging_name(entry.path, index);
}

// The tree's files that no entry names fail the run, except staging files of earlier runs.
[[nodiscard]] Result<void> check_foreign_files(const DeltaManifest& manifest, const TreeFileMap& tree) {
    std::unordered_set<std::string_view> named;
    for (const FileEntry& entry : manifest.files) named.insert(entry.path);
    for (const auto& [relative_path, full_path] : tree)
        if (!named.contains(relative_path) && !is_staging_name(relative_path))
            return fail(unexpected_target_file(relative_path));
    return {};
}

// The staging files of earlier runs that no entry names and none is about to commit: debris, to
// be removed.
[[nodiscard]] std::vector<std::string> find_debris(const DeltaManifest& manifest, const TreeFileMap& tree,
                                                   const std::vector<EntryFiles>& files) {
    std::unordered_set<std::string_view> needed;
    for (const FileEntry& entry : manifest.files) needed.insert(entry.path);
    for (const EntryFiles& entry : files)
        if (entry.planned.step == EntryStep::commit_staged) needed.insert(entry.staging);
    std::vector<std::string> debris;
    for (const auto& [relative_path, full_path] : tree)
        if (!needed.contains(relative_path)) debris.push_back(full_path);
    return debris;
}

// The file count and byte total that the entries leave.
[[nodiscard]] Result<void> check_totals(const DeltaManifest& manifest) {
    std::uint64_t count = 0;
    std::uint64_t total = 0;
    for (const FileEntry& entry : manifest.files) {
        if (entry.action == FileAction::delete_) continue;
        ++count;
        PELK_ASSIGN_OR_RETURN(total,
                              checked_sum(total, entry.new_size.value_or(0), apply_messages::FINAL_SIZE_OVERFLOW));
    }
    PELK_TRY(check_file_count(count, manifest));
    return check_total_size(total, manifest);
}

// The most the run holds on the volume beyond what the tree holds now, at any moment: entries run
// in manifest order, a new content is written whole before its old file goes, and a deleted file's
// space is free again for the entries after it. The totals are checked already, so no sum of new
// sizes overflows.
[[nodiscard]] std::uint64_t space_needed(const DeltaManifest& manifest, const std::vector<EntryFiles>& files) {
    std::uint64_t added = 0;
    std::uint64_t freed = 0;
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        if (files[i].planned.step != EntryStep::carry_out) continue;
        const FileEntry& entry = manifest.files[i];
        if (writes_content(entry)) {
            added += entry.new_size.value_or(0);
            if (added > freed) most = std::max(most, added - freed);
        }
        if (files[i].target_measure && *files[i].target_measure) freed += (*files[i].target_measure)->size;
    }
    return most;
}

// Every installed file that the run will replace, patch or delete must be free to change: one
// that another program holds (a running program's image, a file opened without write sharing)
// fails the run before anything changes, named with its holders.
[[nodiscard]] Result<void> check_not_in_use(const std::vector<EntryFiles>& files) {
    for (const EntryFiles& entry : files) {
        if (entry.planned.step != EntryStep::carry_out || !entry.target_measure) continue;
        const std::string& installed = entry.planned.installed_spelling.value_or(entry.planned.target);
        if (const auto in_use = fs::find_file_in_use(installed))
            return fail(fs::in_use(make_error(ErrorKind::held, fs::holders_text(*in_use)), installed));
    }
    return {};
}

[[nodiscard]] Result<void> check_free_space(std::uint64_t needed, const std::string& base_dir) {
    const auto free = fs::free_space(base_dir);
    if (free && needed > *free)
        return fail(ErrorKind::no_space, format(apply_messages::NOT_ENOUGH_SPACE, needed, *free));
    return {};
}

}  // namespace

Result<ApplyPlan> gate_installed_tree(const DeltaManifest& manifest, const std::string& base_dir,
                                      const std::string& bundle_dir, WorkerPool& pool) {
    PELK_ASSIGN_OR_RETURN(TreeFileMap scanned, scan_tree(base_dir));
    const TreeFileMap tree = installed_files(std::move(scanned), manifest);
    PELK_ASSIGN_OR_RETURN(std::vector<EntryFiles> files, plan_targets(manifest, tree, base_dir));
    PELK_TRY(check_foreign_files(manifest, tree));
    PELK_TRY(check_totals(manifest));
    for (std::size_t i = 0; i < manifest.files.size(); ++i)
        PELK_TRY(check_bundle_entry(manifest.files[i], i, bundle_dir, files[i].planned));
    measure_entries(manifest, tree, files, pool);
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        PELK_ASSIGN_OR_RETURN(files[i].planned.step, entry_step(manifest.files[i], files[i]));
    }
    PELK_TRY(check_not_in_use(files));
    PELK_TRY(check_free_space(space_needed(manifest, files), base_dir));
    ApplyPlan plan;
    plan.debris = find_debris(manifest, tree, files);
    plan.entries.reserve(files.size());
    for (EntryFiles& entry : files) plan.entries.push_back(std::move(entry.planned));
    return plan;
}

}  // namespace pelk

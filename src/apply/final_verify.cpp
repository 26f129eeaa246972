#include "apply/final_verify.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apply/apply_messages.h"
#include "apply/target_tree.h"
#include "common/checked_sum.h"
#include "common/worker_pool.h"
#include "manifest/validate.h"
#include "tree/guarded_read.h"
#include "tree/scan.h"

namespace pelk {
namespace {

// For each path, the first entry in manifest order that leaves a file there (any action but
// delete). Built once, so that finding a file's entry does not search the whole list again.
using TargetIndex = std::unordered_map<std::string_view, const FileEntry*>;

TargetIndex index_target_entries(const DeltaManifest& manifest) {
    TargetIndex index;
    index.reserve(manifest.files.size());
    for (const FileEntry& entry : manifest.files)
        if (entry.action != FileAction::delete_) index.emplace(entry.path, &entry);  // first one wins
    return index;
}

[[nodiscard]] Result<const FileEntry*> target_entry(const TargetIndex& index, const std::string& relative_path) {
    const auto found = index.find(relative_path);
    if (found == index.end()) return fail(unexpected_target_file(relative_path));
    return found->second;
}

// Every file of the tree read and measured, several at once on `pool`, the largest the manifest
// knows of first; a file that cannot be read holds its message.
[[nodiscard]] std::vector<Result<ContentMeasure>> measure_tree(const TreeFileMap& tree, const TargetIndex& index,
                                                               WorkerPool& pool) {
    std::vector<const std::string*> paths;
    std::vector<std::uint64_t> sizes;
    paths.reserve(tree.size());
    sizes.reserve(tree.size());
    for (const auto& [relative_path, full_path] : tree) {
        paths.push_back(&full_path);
        const auto found = index.find(relative_path);
        sizes.push_back(found == index.end() ? 0 : found->second->new_size.value_or(0));
    }
    std::vector<Result<ContentMeasure>> measures(paths.size());
    run_on_workers_longest_first(pool, sizes, [&](std::size_t i) { measures[i] = measure_guarded_file(*paths[i]); });
    return measures;
}

// Adds the file's length to `total` and proves its measured content against its entry.
[[nodiscard]] Result<void> verify_target_file(const TargetIndex& index, const std::string& relative_path,
                                              const Result<ContentMeasure>& measured, std::uint64_t& total) {
    PELK_ASSIGN_OR_RETURN(const ContentMeasure measure, measured);
    PELK_ASSIGN_OR_RETURN(total, checked_sum(total, measure.size, apply_messages::FINAL_SIZE_OVERFLOW));
    PELK_ASSIGN_OR_RETURN(const FileEntry* entry, target_entry(index, relative_path));
    PELK_TRY(check_sha256(*entry, DigestField::new_sha256));
    return verify_measure(measure, *entry->new_sha256, entry->new_size, relative_path);
}

}  // namespace

Result<void> verify_updated_tree(const DeltaManifest& manifest, const std::string& base_dir, WorkerPool& pool) {
    PELK_ASSIGN_OR_RETURN(TreeFileMap scanned, scan_tree(base_dir));
    const TreeFileMap tree = installed_files(std::move(scanned), manifest);
    PELK_TRY(check_file_count(tree.size(), manifest));
    const TargetIndex index = index_target_entries(manifest);
    const std::vector<Result<ContentMeasure>> measures = measure_tree(tree, index, pool);
    std::uint64_t total = 0;
    std::size_t i = 0;
    for (const auto& [relative_path, full_path] : tree)
        PELK_TRY(verify_target_file(index, relative_path, measures[i++], total));
    return check_total_size(total, manifest);
}

}  // namespace pelk

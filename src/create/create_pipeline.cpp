#include "create/create_pipeline.h"

#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/processor_count.h"
#include "common/worker_pool.h"
#include "common/text.h"
#include "create/bundle_limits.h"
#include "create/create_messages.h"
#include "create/payload_store.h"
#include "create/staging_names.h"
#include "create/tree_union.h"
#include "create/union_walk.h"
#include "manifest/manifest_writer.h"
#include "manifest/records.h"
#include "manifest/version.h"
#include "tree/fs.h"
#include "tree/relative_path.h"
#include "tree/scan.h"

namespace pelk {
namespace {

// The bundle directory could not be made, nor told free: the system's error.
[[nodiscard]] Error bundle_directory_failure(Error error) {
    std::string message = format(create_messages::CREATE_BUNDLE_DIRECTORY, error.detail);
    return with_message(std::move(error), std::move(message));
}

// Even an empty directory or a link to one counts: a bundle is only ever written into a
// directory this run made itself.
[[nodiscard]] Result<void> refuse_existing_output(const std::string& output_dir) {
    auto exists = fs::path_exists(output_dir);
    if (!exists) return fail(bundle_directory_failure(std::move(exists).error()));
    if (*exists) return fail(ErrorKind::access, format(create_messages::OUTPUT_EXISTS, display_path(output_dir)));
    return {};
}

// Makes OUTPUT_DIR/payload together with OUTPUT_DIR and any missing parents.
[[nodiscard]] Result<PayloadStore> create_payload_directory(const std::string& output_dir) {
    std::string payload_dir = join_relative_path(output_dir, PAYLOAD_DIR_NAME);
    if (auto created = fs::ensure_directories(payload_dir); !created)
        return fail(bundle_directory_failure(std::move(created).error()));
    return PayloadStore(std::move(payload_dir));
}

// The manifest's members that the trees do not decide. Both versions passed the upgrade rule
// already; this only strips the optional "v".
[[nodiscard]] Result<DeltaManifest> manifest_head(std::string_view from_version, std::string_view to_version) {
    DeltaManifest head;
    head.schema_version = MANIFEST_SCHEMA_VERSION;
    head.product = MANIFEST_PRODUCT;
    head.target = MANIFEST_TARGET;
    PELK_ASSIGN_OR_RETURN(head.from_version, parse_stable_version(from_version));
    PELK_ASSIGN_OR_RETURN(head.to_version, parse_stable_version(to_version));
    return head;
}

// Checks the plan as a whole before any file is read: its size against apply's limits (the
// manifest counted at the largest entries the paths can have), then what apply could not carry
// out. The scan has refused links anywhere in the old tree, so a directory found at a path
// there is a real one.
[[nodiscard]] Result<std::vector<UnionPath>> plan_union(const std::string& from_dir, const TreeFileMap& old_tree,
                                                        const TreeFileMap& new_tree, const DeltaManifest& head) {
    std::vector<UnionPath> paths = union_of_trees(old_tree, new_tree);
    PELK_TRY(check_delta_file_count(paths.size(), MAX_MANIFEST_ENTRIES));
    PELK_TRY(check_planned_manifest_size(head, paths));
    const auto is_old_directory = [&](const std::string& relative_path) {
        return check_directory(join_relative_path(from_dir, relative_path)).has_value();
    };
    PELK_TRY(check_no_directory_replaced_by_file(paths, old_tree, is_old_directory));
    PELK_TRY(check_no_letter_case_collision(paths));
    return paths;
}

// The head with the walk's entries and totals.
[[nodiscard]] DeltaManifest build_manifest(DeltaManifest head, WalkResult walk) {
    head.target_file_count = walk.target_file_count;
    head.target_size = walk.target_size;
    head.files = std::move(walk.entries);
    return head;
}

// The plan's check made sure the manifest fits; the size is known exactly only now, and is
// checked again before the manifest file exists, so a refused bundle stays unfinished like
// after any other failure.
[[nodiscard]] Result<void> write_manifest(const std::string& output_dir, const DeltaManifest& manifest) {
    const std::string text = encode_manifest(manifest);
    PELK_TRY(check_manifest_size(text.size()));
    return fs::write_new_file(join_relative_path(output_dir, MANIFEST_FILE_NAME), as_bytes(text));
}

std::string summary_line(const DeltaManifest& manifest, std::uint64_t payload_count) {
    return format(create_messages::CREATED, manifest.from_version, manifest.to_version, manifest.files.size(),
                  payload_count, manifest.target_size);
}

}  // namespace

// One forward pass. The bundle directory appears before the trees are scanned; each payload is
// complete and flushed when it is written (a changed file's once its encode on the pool has
// ended, while the walk goes on), the manifest is written after every payload, and the summary
// line only once the manifest is on disk. Nothing is cleaned up on failure: a bundle directory
// without a manifest is an unfinished bundle. The run's one worker pool, a worker per processor
// the process may use, serves every encode.
Result<void> run_create(const std::string& from_dir, const std::string& to_dir, const std::string& output_dir,
                        const std::string& from_version, const std::string& to_version,
                        const LineWriter& write_line) {
    PELK_TRY(check_version_upgrade(from_version, to_version));
    PELK_ASSIGN_OR_RETURN(DeltaManifest head, manifest_head(from_version, to_version));
    PELK_TRY(check_directory(from_dir));
    PELK_TRY(check_directory(to_dir));
    PELK_TRY(refuse_existing_output(output_dir));
    PELK_ASSIGN_OR_RETURN(PayloadStore payloads, create_payload_directory(output_dir));
    PELK_ASSIGN_OR_RETURN(const TreeFileMap old_tree, scan_tree(from_dir));
    PELK_ASSIGN_OR_RETURN(const TreeFileMap new_tree, scan_tree(to_dir));
    PELK_ASSIGN_OR_RETURN(const std::vector<UnionPath> paths, plan_union(from_dir, old_tree, new_tree, head));
    PELK_TRY(check_staging_names(paths));
    WorkerPool pool(usable_processor_count());
    PELK_ASSIGN_OR_RETURN(WalkResult walk, walk_union(paths, payloads, pool));
    const DeltaManifest manifest = build_manifest(std::move(head), std::move(walk));
    PELK_TRY(write_manifest(output_dir, manifest));
    return write_success_line(write_line, summary_line(manifest, payloads.count()));
}

}  // namespace pelk

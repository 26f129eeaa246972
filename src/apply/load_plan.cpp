#include "apply/load_plan.h"

#include "apply/bundle_reader.h"
#include "common/format.h"
#include "manifest/manifest_reader.h"
#include "manifest/validate.h"
#include "tree/relative_path.h"
#include "tree/scan.h"

namespace pelk {
namespace {

[[nodiscard]] Result<DeltaManifest> read_bundle_manifest(const std::string& bundle_dir) {
    PELK_ASSIGN_OR_RETURN(const Bytes bytes, read_manifest_file(join_relative_path(bundle_dir, MANIFEST_FILE_NAME)));
    auto manifest = decode_manifest(bytes);
    if (!manifest) return fail(format("decode delta manifest: {}", manifest.error()));
    return std::move(*manifest);
}

// Every file and directory below the root must be one the tool is willing to work on, also
// where the bundle names nothing; the map itself is not needed.
[[nodiscard]] Result<void> gate_installed_tree(const std::string& base_dir) {
    PELK_TRY(scan_tree(base_dir));
    return {};
}

}  // namespace

Result<DeltaManifest> load_and_plan(const std::string& base_dir, const std::string& bundle_dir,
                                    const std::string& expect_from, const std::string& expect_to) {
    PELK_TRY(check_directory(base_dir));
    PELK_TRY(check_directory(bundle_dir));
    PELK_ASSIGN_OR_RETURN(DeltaManifest manifest, read_bundle_manifest(bundle_dir));
    PELK_TRY(validate_manifest(manifest, expect_from, expect_to));
    PELK_TRY(gate_installed_tree(base_dir));
    return manifest;
}

}  // namespace pelk

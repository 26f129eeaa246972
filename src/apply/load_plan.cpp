#include "apply/load_plan.h"

#include "apply/apply_messages.h"
#include "apply/bundle_reader.h"
#include "common/format.h"
#include "common/text.h"
#include "manifest/manifest_reader.h"
#include "manifest/validate.h"
#include "tree/relative_path.h"
#include "tree/scan.h"

namespace pelk {
namespace {

[[nodiscard]] Result<void> check_manifest_signature(const std::string& bundle_dir, ByteView manifest_bytes,
                                                  std::span<const ManifestPublicKey> trusted_keys) {
    PELK_ASSIGN_OR_RETURN(const Bytes signature,
                          read_manifest_signature_file(join_relative_path(bundle_dir, MANIFEST_SIGNATURE_FILE_NAME)));
    return verify_manifest_signature(manifest_bytes, signature, trusted_keys);
}

// Whoever can write the bundle's folder could choose what apply installs through the manifest's
// digests: with trusted keys, the bytes read are decoded only after their signature has held.
[[nodiscard]] Result<DeltaManifest> read_bundle_manifest(const std::string& bundle_dir,
                                                         std::span<const ManifestPublicKey> trusted_keys) {
    PELK_ASSIGN_OR_RETURN(const Bytes bytes, read_manifest_file(join_relative_path(bundle_dir, MANIFEST_FILE_NAME)));
    if (!trusted_keys.empty()) PELK_TRY(check_manifest_signature(bundle_dir, bytes, trusted_keys));
    auto manifest = decode_manifest(bytes);
    if (!manifest) {
        std::string message = format(apply_messages::DECODE_MANIFEST, manifest.error().message);
        return fail(with_message(std::move(manifest).error(), std::move(message)));
    }
    return std::move(*manifest);
}

// A second run on the same tree would build on files the first one is still writing: it ends at
// once instead. The lock leaves no file in the tree, and the system lets go of it with the process.
// Messages name the directory as the caller gave it (`argument`).
[[nodiscard]] Result<fs::DirectoryLock> lock_installed_tree(const std::string& base_dir, const std::string& argument) {
    auto lock = fs::lock_directory(base_dir);
    if (lock) return std::move(*lock);
    if (lock.error().kind != ErrorKind::held)
        return fail(on_path(std::move(lock).error(), apply_messages::LOCK, argument));
    std::string message = format(apply_messages::TREE_IN_USE, display_path(argument));
    return fail(with_message(std::move(lock).error(), std::move(message)));
}

}  // namespace

Result<LoadedPlan> load_and_plan(const std::string& base_dir, const std::string& bundle_dir,
                                 const std::string& expect_from, const std::string& expect_to,
                                 std::span<const ManifestPublicKey> trusted_keys, WorkerPool& pool) {
    PELK_ASSIGN_OR_RETURN(std::string base, resolve_directory(base_dir));
    PELK_ASSIGN_OR_RETURN(const std::string bundle, resolve_directory(bundle_dir));
    PELK_ASSIGN_OR_RETURN(DeltaManifest manifest, read_bundle_manifest(bundle, trusted_keys));
    PELK_TRY(validate_manifest(manifest, expect_from, expect_to));
    PELK_ASSIGN_OR_RETURN(fs::DirectoryLock lock, lock_installed_tree(base, base_dir));
    PELK_ASSIGN_OR_RETURN(ApplyPlan plan, gate_installed_tree(manifest, base, bundle, pool));
    return LoadedPlan{std::move(base), std::move(manifest), std::move(lock), std::move(plan)};
}

}  // namespace pelk

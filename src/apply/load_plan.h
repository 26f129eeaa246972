// The first half of apply: everything that happens before the installed tree is touched. The
// validated manifest is the plan, its entries carried out in their stored order; the gate adds what
// is left to do of each.
#pragma once

#include <span>
#include <string>

#include "apply/gate.h"
#include "common/result.h"
#include "common/worker_pool.h"
#include "manifest/manifest_signature.h"
#include "manifest/records.h"
#include "tree/fs.h"

namespace pelk {

struct LoadedPlan {
    std::string base_dir;  // BASE_DIR's final path, under which the whole run works
    DeltaManifest manifest;
    fs::DirectoryLock lock;  // held until the run ends: one run per installed tree
    ApplyPlan plan;
};

// Resolves both directories to their final paths (either may be a link), reads the bundle's manifest, verifies its signature by one of
// `trusted_keys` (when there are any: the signature file's and the signature unit's messages),
// decodes and validates the manifest against the expected versions, takes the installed tree's lock
// ("installed tree is in use by another apply: {base_dir}" when another run holds it), and gates
// the tree (gate_installed_tree, on `pool`). Creates, changes and removes nothing, whatever the
// outcome.
[[nodiscard]] Result<LoadedPlan> load_and_plan(const std::string& base_dir, const std::string& bundle_dir,
                                               const std::string& expect_from, const std::string& expect_to,
                                               std::span<const ManifestPublicKey> trusted_keys, WorkerPool& pool);

}  // namespace pelk

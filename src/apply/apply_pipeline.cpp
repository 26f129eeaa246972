#include "apply/apply_pipeline.h"

#include "apply/apply_messages.h"
#include "apply/entry_loop.h"
#include "apply/final_verify.h"
#include "apply/load_plan.h"
#include "common/format.h"
#include "common/processor_count.h"
#include "common/worker_pool.h"

namespace pelk {

// Nothing changes until the manifest is validated, the installed tree is this run's alone, and the
// tree and the bundle have passed the gate. Then each entry is complete before the next starts,
// with no common commit and no rollback; a run that stops is finished by running it again.
// Success is reported only after every file of the result has been proven. The run's one worker
// pool, a worker per processor the process may use, serves the gate, the decoder and the final
// check.
Result<void> run_apply(const std::string& base_dir, const std::string& bundle_dir, const std::string& expect_from,
                       const std::string& expect_to, std::span<const ManifestPublicKey> trusted_keys,
                       const LineWriter& write_line) {
    WorkerPool pool(usable_processor_count());
    PELK_ASSIGN_OR_RETURN(const LoadedPlan loaded,
                          load_and_plan(base_dir, bundle_dir, expect_from, expect_to, trusted_keys, pool));
    const DeltaManifest& manifest = loaded.manifest;
    PELK_TRY(apply_entries(manifest, loaded.plan, pool));
    PELK_TRY(verify_updated_tree(manifest, loaded.base_dir, pool));
    return write_success_line(write_line, format(apply_messages::APPLIED, manifest.from_version, manifest.to_version));
}

}  // namespace pelk

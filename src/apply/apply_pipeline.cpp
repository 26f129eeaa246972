#include "apply/apply_pipeline.h"

#include "apply/entry_loop.h"
#include "apply/final_verify.h"
#include "apply/load_plan.h"
#include "common/format.h"

namespace pelk {

// Nothing changes until the manifest is validated and the installed tree has passed its gate
// scan. Then each entry is complete before the next starts, with no common commit and no
// rollback, and success is reported only after every file of the result has been proven.
Result<void> run_apply(const std::string& base_dir, const std::string& bundle_dir, const std::string& expect_from,
                       const std::string& expect_to, const LineWriter& write_line) {
    PELK_ASSIGN_OR_RETURN(const DeltaManifest manifest, load_and_plan(base_dir, bundle_dir, expect_from, expect_to));
    PELK_TRY(apply_entries(manifest, base_dir, bundle_dir));
    PELK_TRY(verify_updated_tree(manifest, base_dir));
    return write_success_line(write_line, format("PELK delta applied and verified: {} -> {}\n", manifest.from_version,
                                                 manifest.to_version));
}

}  // namespace pelk

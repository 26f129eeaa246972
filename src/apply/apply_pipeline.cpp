#include "apply/apply_pipeline.h"

namespace pelk {

// Not built yet: the executable refuses the command instead of pretending to work.
Result<void> run_apply(const std::string&, const std::string&, const std::string&, const std::string&,
                       const LineWriter&) {
    return fail("apply is not available in this build");
}

}  // namespace pelk

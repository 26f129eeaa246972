#include "create/create_pipeline.h"

namespace pelk {

// Not built yet: the executable refuses the command instead of pretending to work.
Result<void> run_create(const std::string&, const std::string&, const std::string&, const std::string&,
                        const std::string&, const LineWriter&) {
    return fail("create is not available in this build");
}

}  // namespace pelk

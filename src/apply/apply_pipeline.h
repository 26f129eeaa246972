// The apply command: check a bundle against the expected versions, update the installed tree
// in place entry by entry, and verify every file of the result.
#pragma once

#include <string>

#include "common/output.h"
#include "common/result.h"

namespace pelk {

// On success the verified line has been written through `write_line` as the last step.
[[nodiscard]] Result<void> run_apply(const std::string& base_dir, const std::string& bundle_dir,
                                     const std::string& expect_from, const std::string& expect_to,
                                     const LineWriter& write_line);

}  // namespace pelk

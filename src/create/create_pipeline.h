// The create command: two release trees in, one delta bundle directory out.
#pragma once

#include <string>

#include "common/output.h"
#include "common/result.h"

namespace pelk {

// On success the summary line has been written through `write_line` as the last step.
[[nodiscard]] Result<void> run_create(const std::string& from_dir, const std::string& to_dir,
                                      const std::string& output_dir, const std::string& from_version,
                                      const std::string& to_version, const LineWriter& write_line);

}  // namespace pelk

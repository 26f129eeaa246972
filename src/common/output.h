// Where a pipeline writes its one success line. The driver binds it to standard output; tests
// bind it to a string. A line that cannot be written is an error (the system's), so a
// run whose success line was lost never ends with exit code 0.
#pragma once

#include <functional>
#include <string_view>

#include "common/result.h"

namespace pelk {

using LineWriter = std::function<Result<void>(std::string_view line)>;

// The pipelines' last step: writes `line`, or fails with "write standard output: {os error}".
[[nodiscard]] Result<void> write_success_line(const LineWriter& write_line, std::string_view line);

}  // namespace pelk

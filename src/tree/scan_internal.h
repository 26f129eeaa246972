// The scan's own steps, exposed for its tests only.
#pragma once

#include <string_view>
#include <vector>

#include "common/result.h"

namespace pelk {

// The names of `path` that follow the components of `root`, compared component by component
// (native separators, "." components ignored), as views into `path`; "file escaped tree root:
// {path}" when `path` does not lie below `root`.
[[nodiscard]] Result<std::vector<std::string_view>> names_below_root(std::string_view root, std::string_view path);

}  // namespace pelk

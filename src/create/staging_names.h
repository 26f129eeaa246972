// apply writes each changed or new file to a staging file beside it first, named after the file
// and its entry's position. A bundle in which such a name is too long for Windows could never
// apply, so create refuses it before it writes a payload.
#pragma once

#include <vector>

#include "common/result.h"
#include "create/tree_union.h"

namespace pelk {

// Fails with "file name too long: {path}" for the first path in union order that is new, or changed
// (read and compared here, as the walk would), and whose staging name for its position is longer
// than Windows holds; or with the message of a failed read.
[[nodiscard]] Result<void> check_staging_names(const std::vector<UnionPath>& paths);

}  // namespace pelk

// The second half of apply, last part: the updated tree rescanned and every file in it proven
// against the manifest, together with the file count and the byte total.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

// Reads each file of the tree once, one at a time, in byte order of its relative path.
[[nodiscard]] Result<void> verify_updated_tree(const DeltaManifest& manifest, const std::string& base_dir);

}  // namespace pelk

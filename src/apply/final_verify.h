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

// `total` + `length`, or "final target size overflow" when the sum does not fit in 64 bits.
[[nodiscard]] Result<std::uint64_t> add_final_bytes(std::uint64_t total, std::uint64_t length);

}  // namespace pelk

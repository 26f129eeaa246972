// What a bundle may hold so that apply accepts it: create refuses a bundle beyond these limits
// with "delta contains too many files", which a calling release pipeline takes as "ship the
// full release", instead of writing a bundle that every user's apply would refuse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/result.h"

namespace pelk {

// Fails when the plan holds more than `limit` distinct paths.
[[nodiscard]] Result<void> check_delta_file_count(std::size_t path_count, std::size_t limit);

// Fails when the encoded manifest is larger than apply reads (MAX_MANIFEST_BYTES, inclusive).
[[nodiscard]] Result<void> check_manifest_size(std::uint64_t manifest_bytes);

}  // namespace pelk

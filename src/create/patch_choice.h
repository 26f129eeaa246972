// Whether a changed file is stored as a patch or as its complete new content.
#pragma once

#include <cstdint>

namespace pelk {

// The encoder indexes old content only up to MAX_PATCH_OLD_BYTES; a larger old file (the tree
// accepts up to 2 GiB) is stored whole without trying.
[[nodiscard]] bool patch_can_encode(std::uint64_t old_size);

// The 90 percent rule: a patch is used only when the old content is not empty and
// 100 x patch < 90 x new. The products saturate instead of wrapping: a patch too long to be
// multiplied is never used, and a new length too long to be multiplied counts as the largest
// 64-bit value.
[[nodiscard]] bool patch_is_used(std::uint64_t old_size, std::uint64_t patch_size, std::uint64_t new_size);

}  // namespace pelk

// Sizes and totals are unsigned 64-bit values, and every sum of them is checked: a total that
// wraps around would let a tree of the wrong size pass as the right one.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pelk {

// `total` + `length`, or the error `overflow_message` (too_large) when the sum does not fit in 64 bits.
[[nodiscard]] inline Result<std::uint64_t> checked_sum(std::uint64_t total, std::uint64_t length,
                                                       std::string_view overflow_message) {
    if (length > std::numeric_limits<std::uint64_t>::max() - total)
        return fail(ErrorKind::too_large, std::string(overflow_message));
    return total + length;
}

}  // namespace pelk

// How far two byte sequences agree from their start: the one comparison loop under the suffix
// index, the identical-run search and the run index, word by word since long agreement is the
// common case between two releases.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelk {

// The length of the common prefix of a[0, limit) and b[0, limit), knowing that the first `skip`
// bytes agree.
[[nodiscard]] inline std::size_t common_prefix_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit,
                                                      std::size_t skip = 0) {
    std::size_t i = skip;
    while (i + 8 <= limit) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y) >> 3);
        i += 8;
    }
    while (i < limit && a[i] == b[i]) ++i;
    return i;
}

}  // namespace pelk

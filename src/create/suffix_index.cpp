#include "create/suffix_index.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>

namespace pelk {

SuffixIndex::SuffixIndex(ByteView old_content) : old_(old_content), order_(old_content.size() + 1) {
    const auto size = static_cast<std::int32_t>(old_content.size());
    order_[0] = size;
    if (size > 0) divsufsort(old_content.data(), order_.data() + 1, size);
}

// Length of the common prefix of old[position..] and needle, knowing the first `skip` bytes agree.
std::int64_t SuffixIndex::common_prefix(std::int64_t position, ByteView needle, std::int64_t skip) const {
    const std::int64_t limit =
        std::min(static_cast<std::int64_t>(old_.size()) - position, static_cast<std::int64_t>(needle.size()));
    const std::uint8_t* a = old_.data() + position;
    const std::uint8_t* b = needle.data();
    std::int64_t i = skip;
    // Word-wise compare first: long matches are the common case between two releases.
    while (i + 8 <= limit) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return i + (__builtin_ctzll(x ^ y) >> 3);
        i += 8;
    }
    while (i < limit && a[i] == b[i]) ++i;
    return i;
}

// Binary search over the sorted suffixes. Every suffix between the two bounds shares at least
// min(low_common, high_common) bytes with the needle, so each probe compares only from there on.
// The longest match is next to the needle's place in the order, at one of the two final bounds.
SuffixMatch SuffixIndex::longest_match(ByteView needle) const {
    const auto needle_size = static_cast<std::int64_t>(needle.size());
    std::int64_t low = 0;
    std::int64_t high = static_cast<std::int64_t>(order_.size()) - 1;
    std::int64_t low_common = 0;  // the empty suffix shares nothing
    std::int64_t high_common = common_prefix(order_[high], needle, 0);
    if (high_common == needle_size) return {order_[high], high_common};
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        const std::int64_t position = order_[middle];
        const std::int64_t common = common_prefix(position, needle, std::min(low_common, high_common));
        if (common == needle_size) return {position, common};
        const bool suffix_is_smaller = position + common == static_cast<std::int64_t>(old_.size()) ||
                                       old_[position + common] < needle[common];
        if (suffix_is_smaller) {
            low = middle;
            low_common = common;
        } else {
            high = middle;
            high_common = common;
        }
    }
    if (low_common > high_common) return {order_[low], low_common};
    return {order_[high], high_common};
}

}  // namespace pelk

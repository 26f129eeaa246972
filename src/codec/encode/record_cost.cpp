/*
 * Prices a record list in one pass without building a patch block: estimated_cost walks the
 * records, tracking both positions, and difference_cost counts the mismatching bytes of each add
 * range.
 */
#include "codec/encode/record_cost.h"

namespace pelk {

std::int64_t difference_cost(const RecordPrices& prices, ByteView old_content, ByteView new_content,
                             std::int64_t old_position, std::int64_t new_position, std::int64_t length) {
    const std::uint8_t* old_bytes = old_content.data() + old_position;
    const std::uint8_t* new_bytes = new_content.data() + new_position;
    std::int64_t nonzero = 0;
    for (std::int64_t i = 0; i < length; ++i) nonzero += old_bytes[i] != new_bytes[i];
    return nonzero * prices.nonzero_difference;
}

std::int64_t estimated_cost(std::span<const bsdiff::ControlRecord> records, std::int64_t old_position,
                            ByteView old_content, ByteView new_bytes) {
    std::int64_t cost = 0;
    std::int64_t new_position = 0;
    for (const bsdiff::ControlRecord& record : records) {
        cost += RECORD_PRICES.record + record.copy * RECORD_PRICES.extra_byte +
                difference_cost(RECORD_PRICES, old_content, new_bytes, old_position, new_position, record.add);
        // Copy bytes advance only the new position and the seek only the old one: add 10, copy 4,
        // seek -3 moves them by 14 and 7.
        new_position += record.add + record.copy;
        old_position += record.add + record.seek;
    }
    return cost;
}

}  // namespace pelk

/*
 * Prices a record list by walking both contents and counting the bytes that differ.
 */
#include "codec/record_cost.h"

namespace pelk {

std::int64_t estimated_cost(std::span<const bsdiff::ControlRecord> records, std::int64_t old_position,
                            ByteView old_content, ByteView new_bytes) {
    std::int64_t cost = 0;
    std::size_t new_position = 0;
    for (const bsdiff::ControlRecord& record : records) {
        const std::uint8_t* old_bytes = old_content.data() + old_position;
        const std::uint8_t* added = new_bytes.data() + new_position;
        std::int64_t nonzero = 0;
        for (std::int64_t i = 0; i < record.add; ++i) nonzero += old_bytes[i] != added[i];
        // With 10 added bytes, 2 of them different, and 4 copied: 64 + 12 + 16 = 92, or 11.5
        // compressed bytes.
        cost += RECORD_COST + nonzero * NONZERO_DIFFERENCE_COST + record.copy * EXTRA_BYTE_COST;
        new_position += static_cast<std::size_t>(record.add + record.copy);
        // Copied bytes advance only the new position; the seek starts where the added bytes end.
        old_position += record.add + record.seek;
    }
    return cost;
}

}  // namespace pelk

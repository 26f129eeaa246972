// A pass over finished records that drops what costs more than it saves, by a set of prices
// (RecordPrices): an alignment whose record and difference bytes are priced above its bytes as
// literal ones becomes literal bytes of the record before; an alignment that the record before
// could simply have run on through is taken over by it; and an alignment runs on into the
// literal bytes after it as far as they are priced lower as differences (bsdiff's own extension
// stops where fewer than half the bytes agree, yet in tables and code whose addresses moved the
// differences compress far better than the literal bytes). Each change keeps the records a valid
// patch of the same contents; the pass looks at the records in order and depends on nothing but
// them and the contents.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/encode/encoder_settings.h"
#include "common/bytes.h"

namespace pelk {

// The price of `records` by `prices`, applied from old position `old_position` to the new bytes
// from the start of `new_bytes` on: each record, each literal byte, and each add byte that
// differs from the old byte it is added to. The records must fit both contents.
[[nodiscard]] std::int64_t estimated_cost(std::span<const bsdiff::ControlRecord> records, std::int64_t old_position,
                                          ByteView old_content, ByteView new_bytes, const RecordPrices& prices);

// `records` rebuild `new_content` from `old_content`, starting at old position `old_position`;
// so do the records returned, no more of them and never priced higher by `prices`.
[[nodiscard]] std::vector<bsdiff::ControlRecord> merge_costly_records(std::vector<bsdiff::ControlRecord> records,
                                                                      std::int64_t old_position, ByteView old_content,
                                                                      ByteView new_content,
                                                                      const RecordPrices& prices);

// Of `merged` and `records` merged by each of the other price sets of MERGE_PRICE_SETS, the
// distinct result whose three blocks compress to the fewest bytes (the first of equals, in the
// order of the price sets), compared over the records where the results differ; the middle set's
// result is measured only where middle_set_may_pay. `merged` must be merge_costly_records of
// `records` by MERGE_PRICE_SETS[0], which a caller that priced `records` by those prices holds
// already.
[[nodiscard]] std::vector<bsdiff::ControlRecord> cheapest_merge(const std::vector<bsdiff::ControlRecord>& records,
                                                                std::vector<bsdiff::ControlRecord> merged,
                                                                std::int64_t old_position, ByteView old_content,
                                                                ByteView new_content);

// Whether cheapest_merge measures the list of the middle price set, whose records are priced
// highest, after the lists of the first and the last price sets, all three distinct, measured
// `first_size` and `last_size`; `literal_bytes` are the three lists' literal bytes where they
// differ. Not where the middle list lies between the others in literal bytes and the last, with
// the most of them, saves at least MERGE_MIDDLE_SET_MIN_LAST_SAVING_PERMILLE of its size against
// the first: the content then pays for literal bytes, and a list between the two seldom beats
// both. A middle list that takes fewer literal bytes than the first (an alignment run on
// through what the others keep as literal bytes) is always measured.
[[nodiscard]] bool middle_set_may_pay(std::uint64_t first_size, std::uint64_t last_size,
                                      const std::array<std::int64_t, 3>& literal_bytes);

// Where record lists that rebuild the same new bytes differ: the records between those all of
// them share at their start (`head`) and at their end (`tail`), the old position where these
// start, and the new bytes they rebuild. Merging keeps the old position after every record it
// keeps, so the shared records at the end meet the same old and new bytes in every list.
struct DifferingPart {
    std::size_t head = 0;
    std::size_t tail = 0;
    std::int64_t old_position = 0;
    ByteView new_bytes;
};

// The differing part of `lists` (at least one), which all rebuild `new_content` from old position
// `old_position` on.
[[nodiscard]] DifferingPart differing_part(const std::vector<std::vector<bsdiff::ControlRecord>>& lists,
                                           std::int64_t old_position, ByteView new_content);

}  // namespace pelk

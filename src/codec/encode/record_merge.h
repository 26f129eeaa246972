// A pass over finished records that drops what costs more than it saves, by a set of prices
// (record_cost.h): an alignment whose record and difference bytes are priced above its bytes as
// literal ones becomes literal bytes of the record before; an alignment that the record before
// could simply have run on through is taken over by it; and an alignment runs on into the
// literal bytes after it as far as they are priced lower as differences (bsdiff's own extension
// stops where fewer than half the bytes agree, yet in tables and code whose addresses moved the
// differences compress far better than the literal bytes). Each change keeps the records a valid
// patch of the same contents; the pass looks at the records in order and depends on nothing but
// them and the contents.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/encode/record_cost.h"
#include "common/bytes.h"

namespace pelk {

// `records` rebuild `new_content` from `old_content`, starting at old position `old_position`;
// so do the records returned, no more of them and never priced higher by `prices`.
[[nodiscard]] std::vector<bsdiff::ControlRecord> merge_costly_records(std::vector<bsdiff::ControlRecord> records,
                                                                      std::int64_t old_position, ByteView old_content,
                                                                      ByteView new_content,
                                                                      const RecordPrices& prices);

// The price sets that cheapest_merge tries: the first keeps most alignments of 13 bytes and
// more; the second prices a record about twice as high and so leaves many short alignments out;
// the third prices literal bytes at half and seeks by their bytes, and so leaves out alignments
// that differ in more than about a third of their bytes and short ones far off. Which pays
// depends on the content: the first suits small edits of text, the second releases of code
// that moved, the third releases that changed a lot, whose new code travels as literal bytes
// that compress well among themselves.
inline constexpr std::array<RecordPrices, 3> MERGE_PRICE_SETS = {RECORD_PRICES, RecordPrices{96, 4, 6, true},
                                                                   RecordPrices{40, 2, 6, true, 6}};

// merge_costly_records with each of MERGE_PRICE_SETS, and of the distinct results the one whose
// three blocks compress to the fewest bytes (the first of equals), compared over the records
// where the results differ.
[[nodiscard]] std::vector<bsdiff::ControlRecord> cheapest_merge(const std::vector<bsdiff::ControlRecord>& records,
                                                                std::int64_t old_position, ByteView old_content,
                                                                ByteView new_content);

}  // namespace pelk

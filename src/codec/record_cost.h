// A rough price of control records in a patch after bzip2, for choosing between two record lists
// that rebuild the same new bytes: each record's control bytes, each literal (extra) byte, and
// each difference byte, of which a zero costs next to nothing since bzip2 packs long runs of
// zeros into a few bits. The units are eighths of a compressed byte.
#pragma once

#include <cstdint>
#include <span>

#include "codec/bsdiff_format.h"
#include "common/bytes.h"

namespace pelk {

inline constexpr std::int64_t RECORD_COST = 64;
inline constexpr std::int64_t EXTRA_BYTE_COST = 4;
inline constexpr std::int64_t NONZERO_DIFFERENCE_COST = 6;

// The price of `records` applied from old position `old_position` to the new bytes from the
// start of `new_bytes` on; the records must fit both contents.
[[nodiscard]] std::int64_t estimated_cost(std::span<const bsdiff::ControlRecord> records, std::int64_t old_position,
                                          ByteView old_content, ByteView new_bytes);

}  // namespace pelk

// A rough price of control records in a patch after bzip2, for choosing between two record lists
// that rebuild the same new bytes: each record's control bytes (and, where priced, the bytes of
// its seek), each literal (extra) byte, and each difference byte, of which a zero costs next to
// nothing since bzip2 packs long runs of zeros into a few bits. The units are eighths of a
// compressed byte. Over executables a record compresses to about 5 bytes and a literal byte to
// about half a byte, or far less among literals of code much like the old; a nonzero
// difference byte costs from half a byte to one.
#pragma once

#include <cstdint>
#include <span>

#include "codec/bsdiff_format.h"
#include "common/bytes.h"

namespace pelk {

struct RecordPrices {
    std::int64_t record = 0;
    std::int64_t extra_byte = 0;
    std::int64_t nonzero_difference = 0;
    // Whether an alignment may run on into the literal bytes after it where they are priced
    // higher as literals than as differences.
    bool run_into_copy = true;
    // Each byte of a record's seek (seek_bytes): a short alignment far off costs the seek there
    // and the one back, whose bytes compress poorly in the control block.
    std::int64_t seek_byte = 0;
};

// The bytes that `seek`'s magnitude takes: none for 0, 1 up to 255 and so on.
[[nodiscard]] constexpr std::int64_t seek_bytes(std::int64_t seek) {
    std::uint64_t magnitude = seek < 0 ? 0 - static_cast<std::uint64_t>(seek) : static_cast<std::uint64_t>(seek);
    std::int64_t bytes = 0;
    for (; magnitude != 0; magnitude >>= 8) ++bytes;
    return bytes;
}

inline constexpr RecordPrices RECORD_PRICES = {44, 4, 6, true};

// The price of `length` new bytes from `new_position` stored as differences against the old
// bytes from `old_position`; both ranges must lie within their contents.
[[nodiscard]] std::int64_t difference_cost(const RecordPrices& prices, ByteView old_content, ByteView new_content,
                                           std::int64_t old_position, std::int64_t new_position, std::int64_t length);

// The price of `records` applied from old position `old_position` to the new bytes from the
// start of `new_bytes` on; the records must fit both contents.
[[nodiscard]] std::int64_t estimated_cost(std::span<const bsdiff::ControlRecord> records, std::int64_t old_position,
                                          ByteView old_content, ByteView new_bytes);

}  // namespace pelk

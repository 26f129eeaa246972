// The bsdiff-4 patch layout shared by the encoder and the decoder: the 32-byte header
// ("BSDIFF40", C, D, N), then the control, difference and extra blocks. The header's numbers and
// the control records are 64-bit little-endian sign-magnitude integers (bit 63 is the sign; this
// is not two's complement).
#pragma once

#include <cstdint>
#include <string_view>

namespace pelk::bsdiff {

inline constexpr std::string_view MAGIC = "BSDIFF40";
inline constexpr std::size_t HEADER_BYTES = 32;
inline constexpr std::size_t RECORD_BYTES = 24;

// A patch may hold one record that produces nothing (X = Y = 0) for each this many bytes of the
// output it builds, besides the records that do produce bytes; the decoder allows a few more and
// fails a control block that holds more (patch_decoder.h). Our encoder may end each of its search
// chunks with such a record, the form in which a chunk's return of the old position may come, so
// its chunks are never shorter than this.
inline constexpr std::uint64_t OUTPUT_BYTES_PER_EMPTY_RECORD = 524288;

// One control record: `add` bytes rebuilt from the old content plus stored differences, `copy`
// literal new bytes from the extra block, then the old position moves by `seek`.
struct ControlRecord {
    std::int64_t add = 0;   // X
    std::int64_t copy = 0;  // Y
    std::int64_t seek = 0;  // Z

    friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

inline void write_offset(std::int64_t value, std::uint8_t* out) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(magnitude & 0xFF);
        magnitude >>= 8;
    }
    if (value < 0) out[7] |= 0x80;
}

// The magnitude is at most 2^63 - 1, so the result always fits an int64_t.
inline std::int64_t read_offset(const std::uint8_t* in) {
    std::uint64_t magnitude = 0;
    for (int i = 7; i >= 0; --i) magnitude = (magnitude << 8) | in[i];
    const bool negative = (magnitude >> 63) != 0;
    magnitude &= ~(std::uint64_t{1} << 63);
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

// The record's RECORD_BYTES bytes: X, Y and Z in turn.
inline void write_record(const ControlRecord& record, std::uint8_t* out) {
    write_offset(record.add, out);
    write_offset(record.copy, out + 8);
    write_offset(record.seek, out + 16);
}

inline ControlRecord read_record(const std::uint8_t* in) {
    return {read_offset(in), read_offset(in + 8), read_offset(in + 16)};
}

// Moves an old position by a record's Z. False, with `position` unchanged, when the move would
// take it below 0 or past the largest unsigned 64-bit value; it may pass the old content's end.
inline bool seek(std::uint64_t& position, std::int64_t by) {
    if (by < 0) {
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(by);
        if (back > position) return false;
        position -= back;
    } else {
        const auto forward = static_cast<std::uint64_t>(by);
        if (forward > UINT64_MAX - position) return false;
        position += forward;
    }
    return true;
}

}  // namespace pelk::bsdiff

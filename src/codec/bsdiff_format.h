// The bsdiff-4 patch layout shared by the encoder and the decoder: the 32-byte header
// ("BSDIFF40", C, D, N) and the 64-bit little-endian sign-magnitude integers of the header and
// the control records (bit 63 is the sign; this is not two's complement).
#pragma once

#include <cstdint>
#include <string_view>

namespace pelk::bsdiff {

inline constexpr std::string_view MAGIC = "BSDIFF40";
inline constexpr std::size_t HEADER_BYTES = 32;
inline constexpr std::size_t RECORD_BYTES = 24;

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

}  // namespace pelk::bsdiff

#include "bzip2/bit_layout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pelk::bzip2 {
namespace {

constexpr std::string_view SIGNATURE = "BZh";

}  // namespace

std::optional<char> stream_level(ByteView stream) {
    if (stream.size() < SIGNATURE.size() + 1 || as_text(stream.first(SIGNATURE.size())) != SIGNATURE)
        return std::nullopt;
    const auto level = static_cast<char>(stream[SIGNATURE.size()]);
    if (level < '1' || level > '9') return std::nullopt;
    return level;
}

std::uint32_t combine_crc(std::uint32_t combined, std::uint32_t block_crc) {
    return ((combined << 1) | (combined >> 31)) ^ block_crc;
}

std::uint64_t stream_bytes(std::uint64_t block_bits) { return (HEADER_BITS + block_bits + TRAILER_BITS + 7) / 8; }

void BitWriter::put(std::uint64_t value, unsigned count) {
    while (count > 0) {
        const unsigned room = 8 - static_cast<unsigned>(bit_ % 8);
        const unsigned take = std::min(room, count);
        count -= take;
        const auto part = static_cast<unsigned>((value >> count) & ((1u << take) - 1));
        out_[bit_ / 8] |= static_cast<std::uint8_t>(part << (room - take));
        bit_ += take;
    }
}

// The bits up to the buffer's next whole byte go one by one, then whole bytes, then the rest.
void BitWriter::copy(ByteView source, std::uint64_t first_bit, std::uint64_t count) {
    const auto lead = static_cast<unsigned>(std::min<std::uint64_t>((8 - bit_ % 8) % 8, count));
    put(read_bits(source, first_bit, lead), lead);
    first_bit += lead;
    count -= lead;

    const std::uint64_t whole = count / 8;
    if (whole > 0) {
        std::uint8_t* to = out_ + bit_ / 8;
        const std::uint8_t* from = source.data() + first_bit / 8;
        const auto shift = static_cast<unsigned>(first_bit % 8);
        if (shift == 0) {
            std::memcpy(to, from, whole);
        } else {
            // Each byte takes the low bits of one source byte and the high bits of the next, which
            // `source` holds because the copied bits reach into it.
            for (std::uint64_t i = 0; i < whole; ++i)
                to[i] = static_cast<std::uint8_t>((from[i] << shift) | (from[i + 1] >> (8 - shift)));
        }
        bit_ += whole * 8;
        first_bit += whole * 8;
    }

    const auto tail = static_cast<unsigned>(count % 8);
    put(read_bits(source, first_bit, tail), tail);
}

void BitWriter::put_header(char level) {
    for (const char c : SIGNATURE) put(static_cast<std::uint8_t>(c), 8);
    put(static_cast<std::uint8_t>(level), 8);
}

void BitWriter::put_trailer(std::uint32_t combined_crc) {
    put(END_MAGIC, MAGIC_BITS);
    put(combined_crc, CRC_BITS);
}

}  // namespace pelk::bzip2

#include "codec/bzip2_splice.h"

#include <cstdlib>
#include <cstring>

#include "codec/bzip2_writer.h"

namespace pelk {
namespace {

constexpr std::uint64_t STREAM_HEADER_BITS = 32;  // "BZh" and the level digit
constexpr std::uint64_t END_MAGIC = 0x177245385090;
constexpr std::uint64_t STREAM_TRAILER_BITS = 48 + 32;
constexpr std::size_t BLOCK_CRC_AT = 4 + 6;  // after the header and the block magic

std::uint64_t read_bits(const std::uint8_t* bytes, std::uint64_t first_bit, unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t bit = first_bit + i;
        value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
}

// Writes bits high bit first into a zeroed buffer.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    void put(std::uint64_t value, unsigned count) {
        for (unsigned i = count; i > 0; --i) put_bit((value >> (i - 1)) & 1u);
    }

    void put_bits(const std::uint8_t* bits, std::uint64_t count) {
        const unsigned shift = static_cast<unsigned>(bit_ % 8);
        const std::uint64_t whole = count / 8;
        std::uint8_t* at = out_ + bit_ / 8;
        if (shift == 0) {
            std::memcpy(at, bits, whole);
        } else {
            for (std::uint64_t i = 0; i < whole; ++i) {
                at[i] |= static_cast<std::uint8_t>(bits[i] >> shift);
                at[i + 1] = static_cast<std::uint8_t>(bits[i] << (8 - shift));
            }
        }
        bit_ += whole * 8;
        put(bits[whole] >> (8 - count % 8), static_cast<unsigned>(count % 8));
    }

private:
    void put_bit(unsigned bit) {
        if (bit) out_[bit_ / 8] |= static_cast<std::uint8_t>(0x80u >> (bit_ % 8));
        ++bit_;
    }

    std::uint8_t* out_;
    std::uint64_t bit_ = 0;
};

[[noreturn]] void not_one_block() {
    // The streams come from our own compressor; anything else is a bug in the caller.
    std::abort();
}

}  // namespace

// The stream ends with the end magic, the CRC (for one block, the block's CRC) and 0 to 7 zero
// bits; the magic cannot match at two of those eight places, so its place gives the block's end.
Bzip2BlockBits find_block_bits(const Bytes& stream) {
    const std::uint64_t total_bits = stream.size() * 8;
    if (stream.size() == 14) return {};  // header and trailer only: the empty stream
    if (stream.size() < BLOCK_CRC_AT + 4) not_one_block();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < 4; ++i) crc = (crc << 8) | stream[BLOCK_CRC_AT + i];
    for (unsigned padding = 0; padding < 8; ++padding) {
        const std::uint64_t end = total_bits - padding - STREAM_TRAILER_BITS;
        if (read_bits(stream.data(), end, 48) == END_MAGIC && read_bits(stream.data(), end + 48, 32) == crc &&
            read_bits(stream.data(), total_bits - padding, padding) == 0)
            return {stream.data() + STREAM_HEADER_BITS / 8, end - STREAM_HEADER_BITS, crc};
    }
    not_one_block();
}

std::uint64_t spliced_stream_size(const std::vector<Bzip2BlockBits>& blocks) {
    std::uint64_t bits = STREAM_HEADER_BITS + STREAM_TRAILER_BITS;
    for (const auto& block : blocks) bits += block.bit_count;
    return (bits + 7) / 8;
}

void splice_stream(const std::vector<Bzip2BlockBits>& blocks, std::uint8_t* out) {
    std::memset(out, 0, spliced_stream_size(blocks));
    BitWriter writer(out);
    writer.put('B', 8);
    writer.put('Z', 8);
    writer.put('h', 8);
    writer.put('0' + BZIP2_BLOCK_SIZE, 8);
    std::uint32_t combined_crc = 0;
    for (const auto& block : blocks) {
        if (block.bit_count == 0) continue;
        writer.put_bits(block.bits, block.bit_count);
        combined_crc = ((combined_crc << 1) | (combined_crc >> 31)) ^ block.crc;
    }
    writer.put(END_MAGIC, 48);
    writer.put(combined_crc, 32);
}

}  // namespace pelk

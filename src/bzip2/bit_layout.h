// The bit-level layout of a bzip2 stream and the reading and writing of its bits, as the
// encoder's splice, the block split and the block decoder need them. A stream is a string of
// bits, each byte's high bit first: the header "BZh" and the block-size digit, then each block
// (a 48-bit magic, the block's CRC, its coded data; blocks are not byte-aligned), then a 48-bit
// end magic, the combined CRC of all blocks and zero bits up to a whole byte. A block carries
// everything it needs, so a block's bits between a header and a trailer of their own are a
// complete stream, and blocks of several streams laid end to end between one header and one
// trailer are one stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "common/bytes.h"

namespace pelk::bzip2 {

inline constexpr std::uint64_t BLOCK_MAGIC = 0x314159265359ull;
inline constexpr std::uint64_t END_MAGIC = 0x177245385090ull;
inline constexpr std::uint64_t MAGIC_BITS = 48;
inline constexpr std::uint64_t CRC_BITS = 32;
// "BZh" and the block-size digit.
inline constexpr std::uint64_t HEADER_BITS = 32;
// The end magic and the combined CRC.
inline constexpr std::uint64_t TRAILER_BITS = MAGIC_BITS + CRC_BITS;

// The block-size digit ('1' to '9') of a stream that starts with "BZh", or none.
[[nodiscard]] std::optional<char> stream_level(ByteView stream);

// Reads bits from memory in order, each byte's high bit first, from a given bit on. Bits past
// the end of the bytes read as zero, so a reader never fails: its caller judges by position()
// where reading ended. Built for the block decoder's inner loop: refill() makes a word of bits
// available at once, and peek() and skip() then take codes without a check per bit.
class BitReader {
public:
    explicit BitReader(ByteView bytes, std::uint64_t first_bit = 0) : bytes_(bytes), next_(first_bit / 8) {
        refill();
        skip(static_cast<unsigned>(first_bit % 8));
    }

    // Makes at least 57 bits available. A whole word is ORed in where it fits: the bits it
    // leaves past the count are the stream's own next bits, so ORing them in again is harmless.
    void refill() {
        if (count_ > 56) return;
        if (next_ + 8 <= bytes_.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes_.data() + next_, sizeof word);
            buffer_ |= __builtin_bswap64(word) >> count_;
            const unsigned whole = (64 - count_) / 8;
            next_ += whole;
            count_ += 8 * whole;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = next_ < bytes_.size() ? bytes_[next_] : 0;
            ++next_;
            buffer_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    // The next `count` (1 to 57) bits, the first of them the most significant; at least that
    // many must be available.
    [[nodiscard]] std::uint64_t peek(unsigned count) const { return buffer_ >> (64 - count); }
    // Passes over `count` available bits.
    void skip(unsigned count) {
        buffer_ <<= count;
        count_ -= count;
    }
    // The next `count` (1 to 57) bits, made available first.
    std::uint64_t take(unsigned count) {
        refill();
        const std::uint64_t value = peek(count);
        skip(count);
        return value;
    }
    // How many bits have been taken or skipped since the start of the bytes.
    [[nodiscard]] std::uint64_t position() const { return next_ * 8 - count_; }

private:
    ByteView bytes_;
    std::size_t next_;          // the next byte to make available
    std::uint64_t buffer_ = 0;  // the available bits, the next one highest
    unsigned count_ = 0;        // how many bits of buffer_ are available
};

// `count` (at most 57) bits starting at bit `position`, the first of them the most significant;
// bits past the end of `bytes` read as 0.
[[nodiscard]] inline std::uint64_t read_bits(ByteView bytes, std::uint64_t position, unsigned count) {
    return count == 0 ? 0 : BitReader(bytes, position).take(count);
}

// The stream's combined CRC after one more block with CRC `block_crc`; 0 before the first block.
[[nodiscard]] std::uint32_t combine_crc(std::uint32_t combined, std::uint32_t block_crc);

// The size in bytes of a stream whose blocks take `block_bits` bits in all.
[[nodiscard]] std::uint64_t stream_bytes(std::uint64_t block_bits);

// Writes bits into a buffer, the first at the high bit of its first byte. The buffer must be
// zero from the first bit written on and long enough for every bit written (stream_bytes tells
// how long a whole stream is); the zero bits after the last one written are the stream's padding.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    // The low `count` (at most 64) bits of `value`, the most significant first.
    void put(std::uint64_t value, unsigned count);

    // Bits [first_bit, first_bit + count) of `source`, which must hold all of them. Blocks are
    // megabytes of bits, so whole bytes are copied a byte at a time (by memcpy when `source` and
    // the buffer are at the same bit within a byte), never bit by bit.
    void copy(ByteView source, std::uint64_t first_bit, std::uint64_t count);

    // "BZh" and the block-size digit `level`.
    void put_header(char level);

    // The end magic and the stream's combined CRC.
    void put_trailer(std::uint32_t combined_crc);

private:
    std::uint8_t* out_;
    std::uint64_t bit_ = 0;  // bits written so far
};

}  // namespace pelk::bzip2

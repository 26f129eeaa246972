// Locates the blocks of a bzip2 stream and rewraps each one as a complete stream of its own,
// so that blocks can be decompressed independently. A bzip2 block starts at any bit offset
// with a 48-bit magic and carries its own CRC; the stream ends with another 48-bit magic and
// the combined CRC of all blocks. The magics are searched for, not parsed, so a found layout
// is only a guess until libbz2 has decoded every block with matching CRCs.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace pelk::bzip2_split {

inline constexpr std::uint64_t BLOCK_MAGIC = 0x314159265359ull;
inline constexpr std::uint64_t END_MAGIC = 0x177245385090ull;
inline constexpr std::uint64_t MAGIC_BITS = 48;
inline constexpr std::uint64_t CRC_BITS = 32;
// "BZh" and the block-size digit.
inline constexpr std::uint64_t HEADER_BITS = 32;

// The block-size digit ('1' to '9') of a stream that starts with "BZh", or none.
std::optional<char> stream_level(ByteView stream);

// `count` (at most 57) bits starting at bit `position`, most significant first; bits past the
// end of `stream` read as 0.
std::uint64_t read_bits(ByteView stream, std::uint64_t position, unsigned count);

struct Magic {
    std::uint64_t position;  // bit offset of its first bit
    bool end_of_stream;      // END_MAGIC rather than BLOCK_MAGIC
};

// The first block or end-of-stream magic that starts at bit `from` or later, if any.
std::optional<Magic> find_magic(ByteView stream, std::uint64_t from);

// A complete bzip2 stream holding the single block whose bits are [begin, end) of `stream`
// (starting with its magic): the header with `level`, the block, the end magic, and the
// block's own CRC as the combined CRC.
Bytes standalone_block(ByteView stream, char level, std::uint64_t begin, std::uint64_t end);

// The stream's combined CRC after one more block with CRC `block_crc`.
inline std::uint32_t combine_crc(std::uint32_t combined, std::uint32_t block_crc) {
    return ((combined << 1) | (combined >> 31)) ^ block_crc;
}

}  // namespace pelk::bzip2_split

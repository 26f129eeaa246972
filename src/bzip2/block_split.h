// Locates the blocks of a bzip2 stream and rewraps each one as a complete stream of its own,
// so that blocks can be decompressed independently. A bzip2 block starts at any bit offset
// with a 48-bit magic and carries its own CRC; the stream ends with another 48-bit magic and
// the combined CRC of all blocks (bzip2/bit_layout.h). The magics are searched for, not parsed,
// so a found layout is only a guess until libbz2 has decoded every block with matching CRCs.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace pelk::bzip2 {

struct Magic {
    std::uint64_t position;  // bit offset of its first bit
    bool end_of_stream;      // END_MAGIC rather than BLOCK_MAGIC
};

// The first block or end-of-stream magic that starts at bit `from` or later, if any.
[[nodiscard]] std::optional<Magic> find_magic(ByteView stream, std::uint64_t from);

// A complete bzip2 stream holding the single block whose bits are [begin, end) of `stream`
// (starting with its magic): the header with `level`, the block, the end magic, and the
// block's own CRC as the combined CRC.
[[nodiscard]] Bytes standalone_block(ByteView stream, char level, std::uint64_t begin, std::uint64_t end);

}  // namespace pelk::bzip2

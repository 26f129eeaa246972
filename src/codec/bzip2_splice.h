// Joins separately compressed bzip2 blocks into one stream. A bzip2 stream is a bit string: the
// header "BZh" and the level, then each block (a 48-bit magic, the block's CRC, its coded data;
// blocks are not byte-aligned), then a 48-bit end magic, the combined CRC of all blocks and zero
// bits up to a whole byte. The combined CRC folds each block's CRC in turn, so the blocks of
// one-block streams can be laid end to end and the stream closed anew.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace pelk {

// The block inside a complete stream of one block, as libbz2 wrote it (an empty stream has none).
struct Bzip2BlockBits {
    const std::uint8_t* bits = nullptr;  // the block's first bit is the high bit of bits[0]
    std::uint64_t bit_count = 0;
    std::uint32_t crc = 0;
};

[[nodiscard]] Bzip2BlockBits find_block_bits(const Bytes& one_block_stream);

// The size of the stream that holds `blocks` in order.
[[nodiscard]] std::uint64_t spliced_stream_size(const std::vector<Bzip2BlockBits>& blocks);

// Writes that stream, exactly spliced_stream_size(blocks) bytes, to `out`.
void splice_stream(const std::vector<Bzip2BlockBits>& blocks, std::uint8_t* out);

}  // namespace pelk

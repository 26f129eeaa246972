// Joins separately compressed bzip2 blocks into one stream. Each block comes from a complete
// stream of one block that libbz2 wrote; its bits go end to end after one header, and one
// trailer closes the stream anew with the CRC that folds the blocks' CRCs in turn
// (bzip2/bit_layout.h).
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace pelk {

// The block inside a complete stream of one block, as libbz2 wrote it (an empty stream has none).
struct Bzip2BlockSpan {
    ByteView stream;               // the whole one-block stream, which must outlive this
    std::uint64_t first_bit = 0;   // where the block's magic starts in `stream`
    std::uint64_t bit_count = 0;   // 0 for the empty stream
    std::uint32_t crc = 0;
};

// The block of a stream that Bzip2Writer (bzip2/writer.h) wrote for input of at most one block. Anything else is a
// bug in the caller and ends the process.
[[nodiscard]] Bzip2BlockSpan find_block_span(ByteView one_block_stream);

// The size of the stream that holds `blocks` in order.
[[nodiscard]] std::uint64_t spliced_stream_size(const std::vector<Bzip2BlockSpan>& blocks);

// Writes that stream, exactly spliced_stream_size(blocks) bytes, to `out`; `level` is the one
// the blocks were compressed at.
void splice_stream(const std::vector<Bzip2BlockSpan>& blocks, int level, std::uint8_t* out);

}  // namespace pelk

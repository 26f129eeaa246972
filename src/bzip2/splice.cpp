#include "bzip2/splice.h"

#include <cstdlib>
#include <cstring>

#include "bzip2/bit_layout.h"

namespace pelk {
namespace {

[[noreturn]] void not_one_block() {
    // The streams come from our own compressor; anything else is a bug in the caller.
    std::abort();
}

}  // namespace

// The stream ends with the end magic, the CRC (for one block, the block's CRC) and 0 to 7 zero
// bits; the magic cannot match at two of those eight places, so its place gives the block's end.
Bzip2BlockSpan find_block_span(ByteView stream) {
    using namespace bzip2;
    if (stream.size() == stream_bytes(0)) return {};  // header and trailer only: the empty stream
    const std::uint64_t total_bits = stream.size() * 8;
    if (total_bits < HEADER_BITS + MAGIC_BITS + CRC_BITS) not_one_block();
    const auto crc = static_cast<std::uint32_t>(read_bits(stream, HEADER_BITS + MAGIC_BITS, CRC_BITS));
    for (unsigned padding = 0; padding < 8; ++padding) {
        const std::uint64_t end = total_bits - padding - TRAILER_BITS;
        if (read_bits(stream, end, MAGIC_BITS) == END_MAGIC && read_bits(stream, end + MAGIC_BITS, CRC_BITS) == crc &&
            read_bits(stream, total_bits - padding, padding) == 0)
            return {stream, HEADER_BITS, end - HEADER_BITS, crc};
    }
    not_one_block();
}

std::uint64_t spliced_stream_size(const std::vector<Bzip2BlockSpan>& blocks) {
    std::uint64_t bits = 0;
    for (const auto& block : blocks) bits += block.bit_count;
    return bzip2::stream_bytes(bits);
}

void splice_stream(const std::vector<Bzip2BlockSpan>& blocks, int level, std::uint8_t* out) {
    std::memset(out, 0, spliced_stream_size(blocks));
    bzip2::BitWriter writer(out);
    writer.put_header(static_cast<char>('0' + level));
    std::uint32_t combined_crc = 0;
    for (const auto& block : blocks) {
        if (block.bit_count == 0) continue;
        writer.copy(block.stream, block.first_bit, block.bit_count);
        combined_crc = bzip2::combine_crc(combined_crc, block.crc);
    }
    writer.put_trailer(combined_crc);
}

}  // namespace pelk

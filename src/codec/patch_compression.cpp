#include "codec/patch_compression.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "codec/bsdiff_format.h"
#include "bzip2/block_cuts.h"
#include "bzip2/splice.h"
#include "bzip2/writer.h"
#include "common/worker_pool.h"

namespace pelk {
namespace {

constexpr std::array<PatchBlock, 3> BLOCKS = {PatchBlock::control, PatchBlock::difference, PatchBlock::extra};

// The fewest input bytes a block of a halved stretch holds: below it a block's tables and
// header outweigh what tables of its own can save.
constexpr std::uint64_t MIN_SPLIT_BYTES = 4096;

// A stretch of one patch block that libbz2 would compress as one bzip2 block, and the blocks it
// is compressed to.
struct Piece {
    PatchBlock block;
    std::uint64_t begin;
    std::uint64_t end;
    std::vector<Bytes> compressed;  // complete one-block streams, in order
};

// The cutter must run at the level compress_piece uses, or a piece might not fit one bzip2 block.
std::vector<std::uint64_t> find_cuts(const PatchStreams& streams, PatchBlock block) {
    Bzip2BlockCuts cuts(PATCH_BZIP2_LEVEL);
    streams.produce(block, 0, streams.size(block), [&](ByteView piece) { cuts.feed(piece); });
    return cuts.finish();
}

std::vector<Piece> cut_into_pieces(const PatchStreams& streams, unsigned workers) {
    std::array<std::vector<std::uint64_t>, 3> cuts;
    run_on_workers(BLOCKS.size(), workers, [&](std::size_t i) { cuts[i] = find_cuts(streams, BLOCKS[i]); });
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < BLOCKS.size(); ++i) {
        std::uint64_t begin = 0;
        for (const std::uint64_t cut : cuts[i]) {
            pieces.push_back({BLOCKS[i], begin, cut, {}});
            begin = cut;
        }
        // The tail after the last cut: cuts 500 and 900 in a block of 1000 bytes give [0, 500),
        // [500, 900) and [900, 1000). An empty block still gets one piece, [0, 0).
        pieces.push_back({BLOCKS[i], begin, streams.size(BLOCKS[i]), {}});
    }
    return pieces;
}

Bytes compress_stretch(const PatchStreams& streams, PatchBlock block, std::uint64_t begin, std::uint64_t end,
                       int level) {
    Bzip2Writer writer(level);
    streams.produce(block, begin, end, [&](ByteView bytes) { writer.write(bytes); });
    return writer.finish();
}

// One-block streams that hold a stretch, and the bits their blocks take in a spliced stream.
struct Blocks {
    std::vector<Bytes> streams;
    std::uint64_t bits = 0;
};

Blocks compress_whole(const PatchStreams& streams, PatchBlock block, std::uint64_t begin, std::uint64_t end) {
    Blocks whole;
    whole.streams.push_back(compress_stretch(streams, block, begin, end, PATCH_BZIP2_LEVEL));
    whole.bits = find_block_span(whole.streams.front()).bit_count;
    return whole;
}

// The stretch `whole` was compressed from, as two blocks where its halves take fewer bits
// between them, and each half halved again the same way; `whole` itself otherwise. A bzip2
// block codes all its bytes with one set of tables, while a patch block changes character
// within a stretch (runs of zeros where an alignment holds, dense differences where code
// moved, literals of data after literals of code): parts with tables of their own often pay
// for the block header each costs. A half that does not pay is not halved further, which
// keeps the extra compression to about one more pass over the stream in all.
Blocks split_while_smaller(const PatchStreams& streams, PatchBlock block, std::uint64_t begin, std::uint64_t end,
                           Blocks whole) {
    if (end - begin < 2 * MIN_SPLIT_BYTES) return whole;
    const std::uint64_t middle = begin + (end - begin) / 2;
    Blocks first = compress_whole(streams, block, begin, middle);
    Blocks second = compress_whole(streams, block, middle, end);
    if (first.bits + second.bits >= whole.bits) return whole;
    first = split_while_smaller(streams, block, begin, middle, std::move(first));
    second = split_while_smaller(streams, block, middle, end, std::move(second));
    first.bits += second.bits;
    std::move(second.streams.begin(), second.streams.end(), std::back_inserter(first.streams));
    return first;
}

std::vector<Bzip2BlockSpan> blocks_of(const std::vector<Piece>& pieces, PatchBlock block) {
    std::vector<Bzip2BlockSpan> blocks;
    for (const Piece& piece : pieces)
        if (piece.block == block)
            for (const Bytes& stream : piece.compressed) blocks.push_back(find_block_span(stream));
    return blocks;
}

}  // namespace

std::uint64_t compressed_size(const PatchStreams& streams, int level) {
    std::uint64_t total = 0;
    for (const PatchBlock block : BLOCKS) {
        total += compress_stretch(streams, block, 0, streams.size(block), level).size();
    }
    return total;
}

Bytes compress_patch(const PatchStreams& streams, std::uint64_t new_size, unsigned workers) {
    std::vector<Piece> pieces = cut_into_pieces(streams, workers);
    run_on_workers(pieces.size(), workers, [&](std::size_t i) {
        Piece& piece = pieces[i];
        piece.compressed =
            split_while_smaller(streams, piece.block, piece.begin, piece.end,
                                compress_whole(streams, piece.block, piece.begin, piece.end))
                .streams;
    });

    const std::vector<Bzip2BlockSpan> control = blocks_of(pieces, PatchBlock::control);
    const std::vector<Bzip2BlockSpan> difference = blocks_of(pieces, PatchBlock::difference);
    const std::vector<Bzip2BlockSpan> extra = blocks_of(pieces, PatchBlock::extra);
    const std::uint64_t control_size = spliced_stream_size(control);
    const std::uint64_t difference_size = spliced_stream_size(difference);
    const std::uint64_t extra_size = spliced_stream_size(extra);

    Bytes patch(bsdiff::HEADER_BYTES + control_size + difference_size + extra_size);
    std::copy(bsdiff::MAGIC.begin(), bsdiff::MAGIC.end(), patch.begin());
    bsdiff::write_offset(static_cast<std::int64_t>(control_size), patch.data() + 8);
    bsdiff::write_offset(static_cast<std::int64_t>(difference_size), patch.data() + 16);
    bsdiff::write_offset(static_cast<std::int64_t>(new_size), patch.data() + 24);
    std::uint8_t* out = patch.data() + bsdiff::HEADER_BYTES;
    splice_stream(control, PATCH_BZIP2_LEVEL, out);
    splice_stream(difference, PATCH_BZIP2_LEVEL, out + control_size);
    splice_stream(extra, PATCH_BZIP2_LEVEL, out + control_size + difference_size);
    return patch;
}

}  // namespace pelk

#include "codec/patch_compression.h"

#include <algorithm>
#include <array>
#include <vector>

#include "codec/bsdiff_format.h"
#include "bzip2/block_cuts.h"
#include "bzip2/splice.h"
#include "bzip2/writer.h"
#include "common/worker_pool.h"

namespace pelk {
namespace {

constexpr std::array<PatchBlock, 3> BLOCKS = {PatchBlock::control, PatchBlock::difference, PatchBlock::extra};

// A stretch of one patch block that libbz2 compresses as one bzip2 block.
struct Piece {
    PatchBlock block;
    std::uint64_t begin;
    std::uint64_t end;
    Bytes compressed;  // a complete one-block stream
};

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
        pieces.push_back({BLOCKS[i], begin, streams.size(BLOCKS[i]), {}});
    }
    return pieces;
}

void compress_piece(const PatchStreams& streams, Piece& piece, int level = PATCH_BZIP2_LEVEL) {
    Bzip2Writer writer(level);
    streams.produce(piece.block, piece.begin, piece.end, [&](ByteView bytes) { writer.write(bytes); });
    piece.compressed = writer.finish();
}

std::vector<Bzip2BlockSpan> blocks_of(const std::vector<Piece>& pieces, PatchBlock block) {
    std::vector<Bzip2BlockSpan> blocks;
    for (const Piece& piece : pieces)
        if (piece.block == block) blocks.push_back(find_block_span(piece.compressed));
    return blocks;
}

}  // namespace

std::uint64_t compressed_size(const PatchStreams& streams, int level) {
    std::uint64_t total = 0;
    for (const PatchBlock block : BLOCKS) {
        Piece piece{block, 0, streams.size(block), {}};
        compress_piece(streams, piece, level);
        total += piece.compressed.size();
    }
    return total;
}

Bytes compress_patch(const PatchStreams& streams, std::uint64_t new_size, unsigned workers) {
    std::vector<Piece> pieces = cut_into_pieces(streams, workers);
    run_on_workers(pieces.size(), workers, [&](std::size_t i) { compress_piece(streams, pieces[i]); });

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

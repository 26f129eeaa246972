#include "codec/encode/patch_compression.h"

#include <algorithm>
#include <array>
#include <vector>

#include "codec/bsdiff_format.h"
#include "bzip2/block_cuts.h"
#include "bzip2/splice.h"
#include "bzip2/writer.h"
#include "codec/encode/halving_estimate.h"
#include "common/worker_pool.h"

namespace pelk {
namespace {

constexpr std::array<PatchBlock, 3> BLOCKS = {PatchBlock::control, PatchBlock::difference, PatchBlock::extra};

// A stretch of one patch block compressed as one bzip2 block.
struct Piece {
    PatchBlock block;
    std::uint64_t begin;
    std::uint64_t end;
    Bytes compressed;        // a complete one-block stream
    std::uint64_t bits = 0;  // what its block takes in a spliced stream
    bool halvable = false;   // whether its halves are still to be tried
};

std::vector<std::uint64_t> find_cuts(const PatchStreams& streams, PatchBlock block) {
    Bzip2BlockCuts cuts(PATCH_BZIP2_LEVEL);
    streams.produce(block, 0, streams.size(block), [&](ByteView piece) { cuts.feed(piece); });
    return cuts.finish();
}

std::vector<Piece> cut_into_pieces(const PatchStreams& streams, WorkerPool& pool) {
    std::array<std::vector<std::uint64_t>, 3> cuts;
    run_on_workers(pool, BLOCKS.size(), [&](std::size_t i) { cuts[i] = find_cuts(streams, BLOCKS[i]); });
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

// `work(i)` for every i below `count` on `pool`, and the first of their failures in index
// order: which one that is does not depend on the number of workers.
template <typename Work>
[[nodiscard]] Result<void> run_each_on_workers(WorkerPool& pool, std::size_t count, Work work) {
    std::vector<Result<void>> results(count);
    run_on_workers(pool, count, [&](std::size_t i) { results[i] = work(i); });
    for (Result<void>& result : results)
        if (!result) return result;
    return {};
}

[[nodiscard]] Result<Bytes> compress_stretch(const PatchStreams& streams, PatchBlock block, std::uint64_t begin,
                                             std::uint64_t end, int level) {
    Bzip2Writer writer(level);
    Result<void> written;
    streams.produce(block, begin, end, [&](ByteView bytes) {
        if (written) written = writer.write(bytes);
    });
    PELK_TRY(written);
    return writer.finish();
}

[[nodiscard]] Result<void> compress_piece(const PatchStreams& streams, Piece& piece) {
    PELK_ASSIGN_OR_RETURN(piece.compressed,
                          compress_stretch(streams, piece.block, piece.begin, piece.end, PATCH_BZIP2_LEVEL));
    piece.bits = find_block_span(piece.compressed).bit_count;
    piece.halvable = piece.end - piece.begin >= 2 * MIN_SPLIT_BYTES;
    return {};
}

StretchStatistics statistics_of(const PatchStreams& streams, PatchBlock block, std::uint64_t begin,
                                std::uint64_t end) {
    StretchStatistics statistics;
    streams.produce(block, begin, end, [&](ByteView bytes) { statistics.add(bytes); });
    return statistics;
}

// The piece's two halves, compressed, when their statistics say they may pay and they take
// fewer bits between them than the piece, whose own block is then freed; nothing otherwise.
// Either way the piece is not tried again.
[[nodiscard]] Result<std::vector<Piece>> halves_if_smaller(const PatchStreams& streams, Piece& piece) {
    const std::uint64_t middle = piece.begin + (piece.end - piece.begin) / 2;
    piece.halvable = false;
    if (!halving_may_pay(piece.bits, statistics_of(streams, piece.block, piece.begin, middle),
                         statistics_of(streams, piece.block, middle, piece.end)))
        return {};
    std::vector<Piece> halves = {{piece.block, piece.begin, middle, {}}, {piece.block, middle, piece.end, {}}};
    for (Piece& half : halves) PELK_TRY(compress_piece(streams, half));
    if (halves[0].bits + halves[1].bits >= piece.bits) return std::vector<Piece>{};
    Bytes().swap(piece.compressed);
    return halves;
}

// Each piece is replaced by its two halves when they take fewer bits between them, and the
// halves that replaced a piece are tried the same way in the next round; the pieces of a round
// are tried at once on the workers. A bzip2 block codes all its bytes with one set of tables,
// while a patch block changes character within a stretch (runs of zeros where an alignment
// holds, dense differences where code moved, literals of data after literals of code): parts
// with tables of their own often pay for the block header each costs. A piece is tried only
// where the statistics of its halves say they may pay (codec/encode/halving_estimate.h), and a
// half that does not pay is not halved further: pieces that would keep one block are mostly
// not compressed again.
[[nodiscard]] Result<std::vector<Piece>> halve_while_smaller(const PatchStreams& streams, std::vector<Piece> pieces,
                                                             WorkerPool& pool) {
    while (std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.halvable; })) {
        std::vector<std::vector<Piece>> halves(pieces.size());
        PELK_TRY(run_each_on_workers(pool, pieces.size(), [&](std::size_t i) -> Result<void> {
            if (!pieces[i].halvable) return {};
            PELK_ASSIGN_OR_RETURN(halves[i], halves_if_smaller(streams, pieces[i]));
            return {};
        }));
        std::vector<Piece> next;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (halves[i].empty()) {
                next.push_back(std::move(pieces[i]));
            } else {
                for (Piece& half : halves[i]) next.push_back(std::move(half));
            }
        }
        pieces = std::move(next);
    }
    return pieces;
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
        const auto compressed = compress_stretch(streams, block, 0, streams.size(block), level);
        if (!compressed) return UINT64_MAX;
        total += compressed->size();
    }
    return total;
}

Result<Bytes> compress_patch(const PatchStreams& streams, std::uint64_t new_size, WorkerPool& pool) {
    std::vector<Piece> pieces = cut_into_pieces(streams, pool);
    PELK_TRY(run_each_on_workers(pool, pieces.size(),
                                 [&](std::size_t i) { return compress_piece(streams, pieces[i]); }));
    PELK_ASSIGN_OR_RETURN(pieces, halve_while_smaller(streams, std::move(pieces), pool));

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

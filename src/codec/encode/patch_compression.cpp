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

// The pieces' input sizes, which their compression's time follows more closely than their
// compressed size does; none for a piece not to be tried where `halvable_only`. The longest
// tasks of a round start first, so that no long one runs alone at its end.
std::vector<std::uint64_t> input_sizes(const std::vector<Piece>& pieces, bool halvable_only) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(pieces.size());
    for (const Piece& piece : pieces) sizes.push_back(halvable_only && !piece.halvable ? 0 : piece.end - piece.begin);
    return sizes;
}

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

// `work(i)` for every i below `weights.size()` on `pool`, started in order of falling weight,
// and the first of their failures in index order: which one that is does not depend on the
// number of workers.
template <typename Work>
[[nodiscard]] Result<void> run_each_on_workers(WorkerPool& pool, const std::vector<std::uint64_t>& weights,
                                               Work work) {
    std::vector<Result<void>> results(weights.size());
    run_on_workers_longest_first(pool, weights, [&](std::size_t i) { results[i] = work(i); });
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

std::uint64_t middle_of(std::uint64_t begin, std::uint64_t end) { return begin + (end - begin) / 2; }

// The bounds of the parts that the piece is to be tried as, from its begin to its end: its
// halves, or its quarters where both halves are large enough to be halved again and the
// statistics say that the piece and both its halves are sure to pay; none where the statistics
// say that the halves will not pay. The quarters are the halves' halves, so that what follows
// does not depend on whether the halves were compressed in between. The halves' statistics are
// those of their quarters taken together.
std::vector<std::uint64_t> bounds_to_try(const PatchStreams& streams, const Piece& piece) {
    const std::uint64_t middle = middle_of(piece.begin, piece.end);
    if (middle - piece.begin < 2 * MIN_SPLIT_BYTES || piece.end - middle < 2 * MIN_SPLIT_BYTES) {
        if (!halving_may_pay(piece.bits, statistics_of(streams, piece.block, piece.begin, middle),
                             statistics_of(streams, piece.block, middle, piece.end)))
            return {};
        return {piece.begin, middle, piece.end};
    }
    const std::vector<std::uint64_t> quarters = {piece.begin, middle_of(piece.begin, middle), middle,
                                                 middle_of(middle, piece.end), piece.end};
    std::array<StretchStatistics, 4> parts;
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i] = statistics_of(streams, piece.block, quarters[i], quarters[i + 1]);
    StretchStatistics first = parts[0];
    first.add(parts[1]);
    StretchStatistics second = parts[2];
    second.add(parts[3]);
    if (!halving_may_pay(piece.bits, first, second)) return {};
    if (halving_surely_pays(piece.bits, first, second) &&
        halving_surely_pays(half_bits(piece.bits, first, second), parts[0], parts[1]) &&
        halving_surely_pays(half_bits(piece.bits, second, first), parts[2], parts[3]))
        return quarters;
    return {piece.begin, middle, piece.end};
}

// The piece's parts (bounds_to_try), compressed, when the statistics say they may pay and they
// take fewer bits between them than the piece, whose own block is then freed; nothing
// otherwise. Either way the piece is not tried again.
[[nodiscard]] Result<std::vector<Piece>> parts_if_smaller(const PatchStreams& streams, Piece& piece) {
    piece.halvable = false;
    const std::vector<std::uint64_t> bounds = bounds_to_try(streams, piece);
    if (bounds.empty()) return {};
    std::vector<Piece> parts;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        parts.push_back({piece.block, bounds[i], bounds[i + 1], {}});
        PELK_TRY(compress_piece(streams, parts.back()));
        bits += parts.back().bits;
    }
    if (bits >= piece.bits) return std::vector<Piece>{};
    Bytes().swap(piece.compressed);
    return parts;
}

// Each piece is replaced by its two halves (or, where they are sure to pay, its four quarters)
// when they take fewer bits between them, and the parts that replaced a piece are tried the
// same way in the next round; the pieces of a round are tried at once on the workers. A bzip2
// block codes all its bytes with one set of tables, while a patch block changes character
// within a stretch (runs of zeros where an alignment holds, dense differences where code moved,
// literals of data after literals of code): parts with tables of their own often pay for the
// block header each costs. A piece is tried only where the statistics of its halves say they
// may pay (codec/encode/halving_estimate.h), and a half that does not pay is not halved
// further: pieces that would keep one block are mostly not compressed again, and pieces sure
// to end in quarters at least are not compressed as halves.
[[nodiscard]] Result<std::vector<Piece>> halve_while_smaller(const PatchStreams& streams, std::vector<Piece> pieces,
                                                             WorkerPool& pool) {
    while (std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.halvable; })) {
        std::vector<std::vector<Piece>> parts(pieces.size());
        PELK_TRY(run_each_on_workers(pool, input_sizes(pieces, true), [&](std::size_t i) -> Result<void> {
            if (!pieces[i].halvable) return {};
            PELK_ASSIGN_OR_RETURN(parts[i], parts_if_smaller(streams, pieces[i]));
            return {};
        }));
        std::vector<Piece> next;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (parts[i].empty()) {
                next.push_back(std::move(pieces[i]));
            } else {
                for (Piece& part : parts[i]) next.push_back(std::move(part));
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
    PELK_TRY(run_each_on_workers(pool, input_sizes(pieces, false),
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

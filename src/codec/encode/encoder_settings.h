// The patch encoder's tuned settings, each with the reason for its value and the benchmark that
// judges a change to it. `bench/codec.sh` encodes the largest common file of 16 release pairs
// and prints, per pair, the patch bytes ("ours B"), the encode wall time ("ours s") and the
// encoder's peak memory ("enc MiB"); the pairs named below are those whose figures moved most
// when the setting was changed. Every setting leaves the patch bytes a function of the two
// contents alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/bsdiff_format.h"

namespace pelk {

// --- the chunked search (chunked_search.h)

// The new content is searched in consecutive chunks of this size, each on its own worker, and its
// identical runs are found in pieces of the same size. Smaller chunks spread a file over more
// workers, but every chunk's border may cut an alignment and costs a second search from the
// alignment carried in; a file of at most one chunk is searched on one thread. Judged by
// bench/codec.sh, "ours s" and "ours B": larger chunks leave a small file's search to fewer
// workers, make the bun pair's patch smaller and the lightningcss pairs' larger. Each chunk may
// end with a record that produces nothing, which the decoder allows once per
// bsdiff::OUTPUT_BYTES_PER_EMPTY_RECORD bytes of output.
inline constexpr std::size_t SEARCH_CHUNK_BYTES = 524288;
static_assert(SEARCH_CHUNK_BYTES >= bsdiff::OUTPUT_BYTES_PER_EMPTY_RECORD);

// A search keeps the states after this many of its first anchors: a search of the same chunk
// from another start that meets one of them stops there and takes the rest from this one; one
// that meets none searches the whole chunk again. Judged by bench/codec.sh, "ours s".
inline constexpr std::size_t KEPT_ANCHOR_STATES = 64;

// --- the bsdiff search of one chunk (delta_search.h)

// Matches of this many bytes or fewer never become anchors; the search resumes after them, and it
// stops this many bytes before the end of the new content. An alignment this short costs a
// record (about five compressed bytes) for bytes that compress nearly as well as literals; yet
// anchors a few bytes shorter find alignments that run on far in some releases. Judged by
// bench/codec.sh, "ours B": a shorter minimum makes the esbuild and next pairs' patches larger
// and the duckdb and rspack 2.3.6 -> 2.3.7 pairs' smaller.
inline constexpr std::int64_t SMALL_MATCH_BYTES = 12;

// A candidate becomes an anchor when it is longer by more than this than what the current
// alignment already matches over the same span: classic bsdiff's value. A larger allowance keeps
// alignments through more changed bytes and finds fewer new ones. Judged by bench/codec.sh,
// "ours B": a larger allowance makes most pairs' patches larger, the buf pair's most, and the
// duckdb and lightningcss 1.30.1 -> 1.30.2 pairs' smaller.
inline constexpr std::int64_t MISMATCH_ALLOWANCE = 8;

// A new anchor is taken at the longest match within NEARBY_ANCHOR_WINDOW old bytes of where the
// current alignment puts the scan, in place of the longest match found elsewhere, when it is at
// most NEARBY_ANCHOR_SLACK bytes shorter (and still longer than SMALL_MATCH_BYTES): after a few
// bytes were inserted or removed the content goes on right there, and a match far off that is a
// few bytes longer is most often a copy of the same code elsewhere, whose alignment soon ends.
// The window holds the shifts of a few inserted or removed instructions; a larger slack lets a
// near alignment win over one that is truly longer. Judged by bench/codec.sh, "ours B": a
// larger slack makes the esbuild pair's patch larger, none at all the rspack 2.2.9 -> 2.3.1 and
// buf pairs', and a narrower window the workerd and rspack 2.2.9 -> 2.3.1 pairs'.
inline constexpr std::int64_t NEARBY_ANCHOR_WINDOW = 64;
inline constexpr std::int64_t NEARBY_ANCHOR_SLACK = 2;

// A rejected candidate longer than this is passed by a binary search over its whole length, a
// shorter one by steps doubling from the scan and then a binary search, which takes fewer
// lookups when the position it finds is near; both find where the byte-by-byte walk would go
// next, so this trades only time. Judged by bench/codec.sh, "ours s".
inline constexpr std::int64_t LONG_MATCH_BYTES = 256;

// --- the suffix index (suffix_index.h)

// How many equally long matches on either side of the found one the search for the one nearest
// the current alignment looks at, and the longest match it looks around at all: each neighbour
// is compared over the whole match, and a byte run that occurs thousands of times must not cost
// thousands of comparisons. Judged by bench/codec.sh, "ours s" and "ours B".
inline constexpr std::int64_t NEAR_MATCH_NEIGHBOURS = 32;
inline constexpr std::int64_t NEAR_MATCH_MAX_BYTES = 4096;

// How many neighbours ahead of the one compared have their old bytes fetched while it is: the
// walk waits on memory, not on the comparison. Judged by bench/codec.sh, "ours s" of the large
// pairs (biome, deno), pinned to two processors.
inline constexpr std::int64_t NEAR_MATCH_PREFETCH = 6;

// Once the binary search has narrowed to NARROWED_RANKS suffixes, their old bytes and those of
// NARROWED_NEIGHBOURS ranks on either side are fetched at once: the last probes and the first
// neighbours the walk compares lie among them. Judged as NEAR_MATCH_PREFETCH is.
inline constexpr std::int64_t NARROWED_RANKS = 16;
inline constexpr std::int64_t NARROWED_NEIGHBOURS = 3;

// --- identical runs and the runs index (identical_runs.h, run_index.h, patch_encoder_internal.h)

// The rolling hash's window: a run shorter than this is never found. The hash shifts by
// 64 / RUN_WINDOW_BYTES bits a byte, so a window of 32 bytes fills its 64 bits exactly. Judged by
// bench/codec.sh, "ours s" of the pairs that take the runs path.
inline constexpr std::size_t RUN_WINDOW_BYTES = 32;

// One window in 2^RUN_ANCHOR_BITS is an anchor: a run is found from any anchor inside it and
// extended both ways, so with one window in 16 a run of a few hundred bytes is almost never
// missed, while the old content's table holds a sixteenth of its windows. Judged by bench/codec.sh, "ours s" and
// "enc MiB".
inline constexpr unsigned RUN_ANCHOR_BITS = 4;

// Old bytes kept on each side of a gap between runs, so that a match that begins or ends a little
// inside a run's old bytes is still found from the gap. Judged by bench/codec.sh, "ours B" of the
// pairs that take the runs path.
inline constexpr std::uint64_t GAP_MARGIN_BYTES = 256;

// The runs path is taken when the old bytes it must still index are at most this share of the
// old content (in percent): beyond it the sort saved is small, and a search that cannot see the
// old bytes under the runs finds worse matches. Judged by bench/codec.sh, "ours s" of the pairs
// that take the runs path, whose encoding it shortens most (biome, deno, next, bun), and "ours B"
// of the typescript pair, whose patch the whole index makes larger.
inline constexpr std::uint64_t RUNS_INDEX_MAX_GAP_PERCENT = 10;

// --- the record merge (record_merge.h)

// A rough price of control records in a patch after bzip2, for choosing between record lists
// that rebuild the same new bytes: each record's control bytes (and, where priced, the bytes of
// its seek), each literal (extra) byte, and each difference byte, of which a zero costs next to
// nothing since bzip2 packs long runs of zeros into a few bits. The units are eighths of a
// compressed byte.
struct RecordPrices {
    std::int64_t record = 0;
    std::int64_t extra_byte = 0;
    std::int64_t nonzero_difference = 0;
    // Whether an alignment may run on into the literal bytes after it where they are priced
    // higher as literals than as differences.
    bool run_into_copy = true;
    // Each byte of a record's seek (seek_bytes): a short alignment far off costs the seek there
    // and the one back, whose bytes compress poorly in the control block.
    std::int64_t seek_byte = 0;

    friend constexpr bool operator==(const RecordPrices&, const RecordPrices&) = default;
};

// Over executables a record compresses to about 5 bytes and a literal byte to about half a byte,
// or far less among literals of code much like the old; a nonzero difference byte costs from
// half a byte to one. These prices choose between a chunk's
// two searches and are the first of MERGE_PRICE_SETS. Judged by bench/codec.sh, "ours B": a
// dearer record makes the rspack 2.3.6 -> 2.3.7 and esbuild pairs' patches larger.
inline constexpr RecordPrices RECORD_PRICES = {44, 4, 6, true};

// The price sets that cheapest_merge tries: the first keeps most alignments of 13 bytes and
// more; the second prices a record about twice as high and so leaves many short alignments out;
// the third prices literal bytes at half and seeks by their bytes, and so leaves out alignments
// that differ in more than about a third of their bytes and short ones far off. Which pays
// depends on the content: the first suits small edits of text, the second releases of code
// that moved, the third releases that changed a lot, whose new code travels as literal bytes
// that compress well among themselves. Judged by bench/codec.sh, "ours B": the first set alone
// makes nearly every pair's patch larger, the rspack 1.7.12 -> 2.0.1, buf and lightningcss
// 1.30.1 -> 1.30.2 pairs' most; the third takes 1.7-2.4% off those three.
inline constexpr std::array<RecordPrices, 3> MERGE_PRICE_SETS = {RECORD_PRICES, RecordPrices{96, 4, 6, true},
                                                                   RecordPrices{40, 2, 6, true, 6}};
static_assert(MERGE_PRICE_SETS[0] == RECORD_PRICES);

// The bytes that `seek`'s magnitude takes: none for 0, 1 up to 255 and so on.
[[nodiscard]] constexpr std::int64_t seek_bytes(std::int64_t seek) {
    std::uint64_t magnitude = seek < 0 ? 0 - static_cast<std::uint64_t>(seek) : static_cast<std::uint64_t>(seek);
    std::int64_t bytes = 0;
    for (; magnitude != 0; magnitude >>= 8) ++bytes;
    return bytes;
}

// The merge compares the price sets' results by what their blocks compress to at this bzip2
// level: its compressor needs about 1 MiB where level 6 needs 5, and one runs on every worker
// while the old and new content are still held. Judged by bench/codec.sh, "enc MiB" and
// "ours B".
inline constexpr int MERGE_MEASURE_BZIP2_LEVEL = 1;

// Where all three price sets give distinct lists, the middle one between the others in literal
// bytes, and the last set's list compresses to at least this share (in thousandths) fewer bytes
// than the first's, the middle list is not measured (middle_set_may_pay): the content pays for
// literal bytes. It spares a third of the measuring in those chunks, most in releases that
// changed a lot. Judged by bench/codec.sh, "ours B" and "ours s": checked against every measure
// of the corpus, a middle list that would have beaten both others was skipped in fewer than one
// in a hundred of the chunks skipped, by a few bytes; a smaller share skips more of those.
inline constexpr std::uint64_t MERGE_MIDDLE_SET_MIN_LAST_SAVING_PERMILLE = 10;

// --- patch compression (patch_compression.h)

// The bzip2 block size of every stream of a patch: blocks of up to 600,000 bytes, so that each
// block the decoder holds in work stays small beside the 900,000 of libbz2's default. Judged by
// bench/codec.sh, "ours B" and "dec MiB".
inline constexpr int PATCH_BZIP2_LEVEL = 6;

// The fewest input bytes a block of a halved stretch holds: below it a block's tables and header
// outweigh what tables of its own can save, and each halving round costs another compression
// of what it tries. Judged by bench/codec.sh, "ours B" and "ours s": a larger minimum makes the
// biome, duckdb and lightningcss 1.30.1 -> 1.30.2 pairs' patches larger, a smaller one saves
// next to nothing.
inline constexpr std::uint64_t MIN_SPLIT_BYTES = 4096;

// A piece is compressed as halves only where its halves' statistics estimate that it may pay
// (halving_estimate.h): an order-0 saving, in bits, of about what one more block's header and
// coding tables cost, or an order-1 saving of more (order-1 statistics differ between halves of
// one kind of content more often than the block sort leaves to the tables). Above
// HALVING_FLAT_STRETCH_BITS of coded size both minimums grow by HALVING_MIN_SAVING_GROWTH / 1024
// of the excess: a cut also loses the long matches that the block sort finds across it, in
// proportion to the stretch's size, which byte statistics do not see. Judged by bench/codec.sh,
// "ours B" and "ours s": checked against every halving try on the corpus, these skip about a
// quarter of the tries that statistics without these growths and without runs of zeros taken
// as one byte would make, and grow no pair's patch by more than 0.04%; duckdb's and swc's
// patches have the least headroom.
inline constexpr std::int64_t HALVING_MIN_ORDER0_SAVING = 5120;
inline constexpr std::int64_t HALVING_MIN_ORDER1_SAVING = 8192;
inline constexpr std::uint64_t HALVING_FLAT_STRETCH_BITS = 524288;
inline constexpr std::uint64_t HALVING_MIN_SAVING_GROWTH = 15;

// A stretch whose halves' estimated savings reach this share of their minimums, and whose
// halves' own halves (with each half's bits estimated from its share of the information) do
// too, is compressed as quarters at once, sparing the compression of its halves; it keeps its
// one block where the quarters take no fewer bits. Judged by bench/codec.sh, "ours B" and
// "ours s": checked against every halving try on the corpus, 250% spares about a sixth of the
// halving's processor time and grows no pair's patch by more than 0.09% (next/swc the most);
// 200% grows esbuild's and lightningcss 1.32.0 -> 1.33.0's patches beyond that.
inline constexpr std::int64_t HALVING_SURE_SAVING_PERCENT = 250;

}  // namespace pelk

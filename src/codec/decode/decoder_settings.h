// The patch decoder's tuned settings, each with the reason for its value and the benchmark that
// judges a change to it. `bench/codec.sh` decodes the patch of the largest common file of 16
// release pairs and prints the decode wall time ("ours s" under "dec") and the decoder's peak
// memory ("dec MiB", within 32 MiB whatever the file size); `bench/scattered-records.sh` times
// the decoder where its reads of the old content hurt most (a million one-byte adds from random
// places of a 64 MiB file, and the heavily changed rspack 2.2.9 -> 2.3.7 pair);
// `bench/apply-side-by-side.sh` compares a whole apply and the decoder with an earlier revision's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelk {

// --- the bzip2 streams (patch_decoder.cpp)

// The blocks of each stream are decoded on the worker pool, ahead of the records that use them,
// so the three streams and the patching overlap. The difference and extra streams carry the
// output, so three blocks of each are in work at once: while the records use one, the next two
// are decoded, one per core. A block in work holds its decoded bytes (up to 900 kB); a block
// being decoded, a decode context (about 6 bytes per symbol) of a set that the three streams
// share. Judged by bench/codec.sh, decode "ours s" and "dec MiB" of the large pairs (bun, next,
// workerd).
inline constexpr unsigned CONTROL_LOOKAHEAD = 1;
inline constexpr unsigned DIFFERENCE_LOOKAHEAD = 3;
inline constexpr unsigned EXTRA_LOOKAHEAD = 3;

// A stream that compresses to fewer bytes than this is decoded on the decoding thread, block by
// block as the records reach it: its blocks take a millisecond or two, about what handing them to
// a worker and waiting for it back costs. Most patches' control and extra streams, and every
// stream of a small update, are this small. Judged by bench/codec.sh, decode "ours s" of the small
// pairs (esbuild, typescript, lightningcss).
inline constexpr std::uint64_t SMALL_STREAM_BYTES = std::uint64_t{64} << 10;

// --- the output (patch_decoder.cpp)

// The output is handed to the sink in writes of this size: large enough that writing costs few
// calls, small enough that the writes a sink keeps in flight stay a small part of the memory.
// Judged by bench/apply-side-by-side.sh, apply's wall time and peak memory.
inline constexpr std::size_t SINK_WRITE_BYTES = std::size_t{512} << 10;

// --- the old content's reads (patch_decoder.cpp, record_batch.h, old_content_cache.h)

// The old content's cache: OLD_PAGE_COUNT pages of OLD_PAGE_BYTES. The short adds of the records
// read ahead take their old bytes from the batch's gathering; the pages serve what it leaves:
// the short stretch at the end of a long add, and a record whose gathering met a fault. Small
// pages waste little of each read. Judged by bench/scattered-records.sh.
inline constexpr std::size_t OLD_PAGE_BYTES = std::size_t{16} << 10;
inline constexpr std::size_t OLD_PAGE_COUNT = 32;

// What is left of an add record from this length on is read straight from the old content, this
// much at a time; shorter adds are gathered by the batch. Executables' patches add runs of tens of
// kilobytes between short ones; runs this long read little of the same old bytes again, and the
// buffer for their difference bytes stays in the processor's cache. Judged by bench/codec.sh,
// decode "ours s", and bench/scattered-records.sh on the release pairs.
inline constexpr std::size_t LONG_ADD_BYTES = std::size_t{64} << 10;

// A batch reads at most BATCH_RECORDS records ahead and gathers at most BATCH_GATHERED_BYTES of
// their short adds' old bytes at once: adds of a byte or two each sweep the old content once per
// batch of records, and adds of a kilobyte or more once per BATCH_GATHERED_BYTES of them. The
// records, their runs and the gathered bytes stay a few MiB whatever the file. Judged by
// bench/scattered-records.sh, the scattered payload and the rspack pair.
inline constexpr std::size_t BATCH_RECORDS = std::size_t{32} << 10;
inline constexpr std::size_t BATCH_GATHERED_BYTES = std::size_t{1} << 20;

// A sweep over the old content reads at most SWEEP_BYTES at once: few calls for runs that lie
// close together, and a buffer that stays small beside the pages. Runs at most SWEEP_GAP_BYTES
// apart share a sweep: copying the bytes between them costs less than the read call that
// skipping them would take (a call costs about what copying 16 KiB of the system's file cache
// does). Judged by bench/scattered-records.sh, the scattered payload.
inline constexpr std::size_t SWEEP_BYTES = std::size_t{256} << 10;
inline constexpr std::uint64_t SWEEP_GAP_BYTES = std::uint64_t{16} << 10;

// --- the control block's budget (patch_decoder.cpp)

// Records that produce nothing allowed beyond one per bsdiff::OUTPUT_BYTES_PER_EMPTY_RECORD
// bytes of output: classic bsdiff writes a few records with nothing to add or copy. A control
// block beyond that budget is written to burn time (millions of empty records decompress from a
// few hundred bytes). Judged by bench/interop.sh (classic bsdiff's patches decode) and
// bench/hostile.sh, the record bomb (ends at once).
inline constexpr std::uint64_t SPARE_RECORDS = 64;

}  // namespace pelk

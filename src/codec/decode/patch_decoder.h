// The bsdiff-4 patch decoder: header checks, then the patch applied while its three bzip2
// blocks are decompressed as streams. The old content and the patch are read from their sources
// as the records need them, and the output goes to a sink in bounded pieces, so the decoder's
// memory does not grow with the size of any of the three. The output never grows beyond the
// limit the caller sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bzip2/decode_contexts.h"
#include "common/byte_stream.h"
#include "codec/decode/decoder_settings.h"
#include "common/bytes.h"
#include "common/result.h"
#include "common/worker_pool.h"

namespace pelk {

// A patch's header once its checks passed: the lengths of the three compressed blocks, which
// follow the header in this order and fill the rest of the patch.
struct PatchHeader {
    std::uint64_t control_bytes = 0;
    std::uint64_t difference_bytes = 0;
    std::uint64_t extra_bytes = 0;
    friend bool operator==(const PatchHeader&, const PatchHeader&) = default;
};

// The header checks of PatchDecoder::decode alone, made before anything else is read, and the
// header they accept: fails with format (NOT_A_PATCH or BAD_BLOCK_LENGTHS) or io, as decode would
// for the same patch.
[[nodiscard]] Result<PatchHeader> check_patch_header(ByteSource& patch);

// The decoder of a run, made once and used for patch after patch, one at a time, as a run's
// entries come: what decoding needs beside the two sources and the sink is kept from one patch to
// the next. That is the set of decode contexts that a patch's three streams share (a filled one
// holds about 6 bytes per symbol of the largest block it decoded, and a set fills no more of them
// than blocks are decoded at once) and the output's buffers, so a run touches fresh megabytes for
// them once, not once per patch. The bzip2 blocks are decoded on `pool`, which must outlive the
// decoder.
class PatchDecoder {
public:
    explicit PatchDecoder(WorkerPool& pool);
    ~PatchDecoder();
    PatchDecoder(const PatchDecoder&) = delete;
    PatchDecoder& operator=(const PatchDecoder&) = delete;

    // Writes to `out` the new content that `patch` builds from `old_content`, at most
    // `output_limit` bytes of it, in pieces of at most SINK_WRITE_BYTES, and returns how many
    // bytes it wrote. The header's new size is not consulted; the limit is the caller's word on
    // how large the output may be. Fails with the texts of codec_messages.h, unworded (the caller
    // knows which file the patch was for):
    // - format: NOT_A_PATCH (shorter than a header, or another magic) or BAD_BLOCK_LENGTHS;
    // - data: SHORT_READ, BAD_SEEK, TRUNCATED_STREAM, NOT_BZIP2 or CORRUPT_BZIP2, for the first
    //   record or block read that fails; CORRUPT_BZIP2 also for a record beyond what the output
    //   so far can need (one per output byte, one per bsdiff::OUTPUT_BYTES_PER_EMPTY_RECORD bytes
    //   of it, and SPARE_RECORDS more), so the control block's decompression is bounded by the
    //   output; SHORT_READ also when the old content's source ends before its size;
    // - limit: "output would pass {output_limit} bytes", as soon as a record claims more than the
    //   limit leaves room for, before anything is read or allocated for that record;
    // - any other kind: the error of the source read or the sink write that failed, unchanged (of
    //   no kind above: byte_stream.h), or bzip2's OUT_OF_MEMORY (io) where libbz2 cannot have its
    //   memory.
    // Part of the output may have reached `out` before a failure; the decoder serves the next
    // patch all the same. Bytes after a block's end-of-stream marker and block data that no
    // record asks for are never looked at, so they cannot fail a patch. When the old content's
    // source is not in memory, the records are read ahead in batches and the short runs of old
    // content they add to are gathered for many records at once, in order of place (at most
    // BATCH_GATHERED_BYTES at a time); the rest goes through a cache of OLD_PAGE_COUNT pages of
    // OLD_PAGE_BYTES, and runs of LONG_ADD_BYTES and more straight into the output (the settings
    // of decoder_settings.h).
    [[nodiscard]] Result<std::uint64_t> decode(ByteSource& old_content, ByteSource& patch, std::uint64_t output_limit,
                                               ByteSink& out);

    // decode for a patch whose header check_patch_header has accepted already: the header is not
    // read again, so a caller that checked the patch earlier decodes it without a second parse.
    // Fails as decode does once its header checks have passed, and with format
    // (BAD_BLOCK_LENGTHS) when the header's lengths do not fill the patch's size.
    [[nodiscard]] Result<std::uint64_t> decode(ByteSource& old_content, ByteSource& patch, const PatchHeader& header,
                                               std::uint64_t output_limit, ByteSink& out);

private:
    WorkerPool& pool_;
    Bzip2DecodeContexts contexts_;
    std::unique_ptr<std::uint8_t[]> write_buffer_;       // the output on its way to the sink
    std::unique_ptr<std::uint8_t[]> difference_buffer_;  // the difference bytes of a long add
};

// PatchDecoder::decode for content and patch in memory, the output collected in memory, by a
// decoder of its own.
[[nodiscard]] Result<Bytes> decode_patch(ByteView old_content, ByteView patch, std::uint64_t output_limit,
                                         WorkerPool& pool);

}  // namespace pelk

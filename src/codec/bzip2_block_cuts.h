// Where libbz2 ends the blocks of one stream. Compressing the input between two of these cuts
// as a stream of its own gives exactly the block that libbz2 writes for that part of the whole
// stream, so the blocks can be compressed apart and joined again (bzip2_splice.h) into the very
// bytes one compressor would have written.
//
// libbz2 first run-length encodes its input: a run of 4 to 255 equal bytes takes 5 block bytes,
// shorter runs take one per byte, and a run is written only when the byte after it arrives.
// Before it takes each input byte it ends the block once the block holds BLOCK_LIMIT bytes; the
// run still pending then opens the next block. Input written with BZ_RUN and closed by a
// BZ_FINISH without input is checked once more after its last byte.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/bzip2_writer.h"
#include "common/bytes.h"

namespace pelk {

class Bzip2BlockCuts {
public:
    static constexpr std::uint32_t BLOCK_LIMIT = 100000 * BZIP2_BLOCK_SIZE - 19;

    void feed(ByteView piece);
    // The input offsets where the blocks after the first begin (none for a one-block stream);
    // the first block begins at 0 and the last ends at the end of the input.
    [[nodiscard]] std::vector<std::uint64_t> finish();

private:
    void write_pending_run();

    std::vector<std::uint64_t> cuts_;
    std::uint64_t offset_ = 0;     // input bytes taken so far
    std::uint64_t run_start_ = 0;  // input offset where the pending run began
    std::uint32_t run_byte_ = 256; // 256: no pending run
    std::uint32_t run_length_ = 0;
    std::uint32_t block_bytes_ = 0;
};

}  // namespace pelk

// Where libbz2 ends the blocks of one stream. Compressing the input between two of these cuts
// as a stream of its own gives exactly the block that libbz2 writes for that part of the whole
// stream, so the blocks can be compressed apart and joined again (bzip2/splice.h) into the very
// bytes one compressor would have written.
//
// libbz2 first run-length encodes its input: a run of 4 to 255 equal bytes takes 5 block bytes,
// shorter runs take one per byte, and a run is written only when the byte after it arrives.
// Before it takes each input byte it ends the block once the block holds block_limit bytes; the
// run still pending then opens the next block. Input written with BZ_RUN and closed by a
// BZ_FINISH without input is checked once more after its last byte.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace pelk {

class Bzip2BlockCuts {
public:
    // The block bytes at which libbz2 ends a block at `level` (1 to 9).
    static constexpr std::uint32_t block_limit(int level) { return 100000 * static_cast<std::uint32_t>(level) - 19; }

    // Cuts as Bzip2Writer(level) does.
    explicit Bzip2BlockCuts(int level) : block_limit_(block_limit(level)) {}

    void feed(ByteView piece);
    // The input offsets where the blocks after the first begin (none for a one-block stream);
    // the first block begins at 0 and the last ends at the end of the input.
    [[nodiscard]] std::vector<std::uint64_t> finish();

private:
    void write_pending_run();

    std::uint32_t block_limit_;
    std::vector<std::uint64_t> cuts_;
    std::uint64_t offset_ = 0;     // input bytes taken so far
    std::uint64_t run_start_ = 0;  // input offset where the pending run began
    std::uint32_t run_byte_ = 256; // 256: no pending run
    std::uint32_t run_length_ = 0;
    std::uint32_t block_bytes_ = 0;
};

}  // namespace pelk

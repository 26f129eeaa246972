/*
 * Counts the run-length-encoded size of the current block across calls and records a cut at the
 * pending run's start once the block is full.
 */
#include "codec/bzip2_block_cuts.h"

namespace pelk {

void Bzip2BlockCuts::write_pending_run() {
    if (run_byte_ < 256) block_bytes_ += run_length_ < 4 ? run_length_ : 5;
}

void Bzip2BlockCuts::feed(ByteView piece) {
    for (const std::uint8_t byte : piece) {
        if (block_bytes_ >= BLOCK_LIMIT) {
            cuts_.push_back(run_start_);
            block_bytes_ = 0;
        }
        // A 256th equal byte opens a new run: 300 equal bytes count as 255 and 45, so 10 block
        // bytes.
        if (byte == run_byte_ && run_length_ < 255) {
            ++run_length_;
        } else {
            write_pending_run();
            run_byte_ = byte;
            run_length_ = 1;
            run_start_ = offset_;
        }
        ++offset_;
    }
}

std::vector<std::uint64_t> Bzip2BlockCuts::finish() {
    if (block_bytes_ >= BLOCK_LIMIT) cuts_.push_back(run_start_);
    return std::move(cuts_);
}

}  // namespace pelk

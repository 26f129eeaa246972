#include "bzip2/block_cuts.h"

#include <algorithm>

namespace pelk {

void Bzip2BlockCuts::write_pending_run() {
    if (run_byte_ < 256) block_bytes_ += run_length_ < 4 ? run_length_ : 5;
}

// The block size changes only when a run is written, so the bytes that lengthen the pending run
// are taken together; difference blocks are mostly long runs of zero.
void Bzip2BlockCuts::feed(ByteView piece) {
    for (std::size_t i = 0; i < piece.size();) {
        if (block_bytes_ >= block_limit_) {
            cuts_.push_back(run_start_);
            block_bytes_ = 0;
        }
        const std::uint8_t byte = piece[i];
        if (byte == run_byte_ && run_length_ < 255) {
            const std::size_t room = std::min<std::size_t>(255 - run_length_, piece.size() - i);
            std::size_t taken = 1;
            while (taken < room && piece[i + taken] == byte) ++taken;
            run_length_ += static_cast<std::uint32_t>(taken);
            offset_ += taken;
            i += taken;
            continue;
        }
        write_pending_run();
        run_byte_ = byte;
        run_length_ = 1;
        run_start_ = offset_;
        ++offset_;
        ++i;
    }
}

std::vector<std::uint64_t> Bzip2BlockCuts::finish() {
    if (block_bytes_ >= block_limit_) cuts_.push_back(run_start_);
    return std::move(cuts_);
}

}  // namespace pelk

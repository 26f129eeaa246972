/*
 * Moves a window forward over a byte range, held either as a view into memory or as a buffer
 * filled by reads. extend appends bytes at the end and drop_before gives them up at the front,
 * while start_ keeps the range position of the first byte held in both modes.
 */
#include "common/source_window.h"

#include <algorithm>
#include <cstring>

namespace pelk {

SourceWindow::SourceWindow(ByteSource& source, std::uint64_t offset, std::uint64_t length)
    : source_(source), offset_(offset), length_(length) {
    const ByteView memory = source.in_memory();
    // Comparing length with what remains after offset avoids a sum that could wrap around.
    if (!memory.empty() && offset <= memory.size() && length <= memory.size() - offset) {
        memory_ = memory.subspan(offset, length);
        complete_ = true;
    } else {
        complete_ = length == 0;
    }
}

ByteView SourceWindow::bytes() const {
    if (!memory_.empty()) return memory_.subspan(start_);
    return ByteView(buffer_).subspan(buffer_used_);
}

Result<std::size_t> SourceWindow::extend(std::size_t more) {
    const std::uint64_t end = start_ + bytes().size();
    more = static_cast<std::size_t>(std::min<std::uint64_t>(more, length_ - end));
    if (complete_ || more == 0) {
        complete_ = true;
        return 0;
    }
    // Bytes already dropped are squeezed out before the buffer grows, so it holds only the
    // window and the new bytes.
    if (buffer_used_ != 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_used_));
        buffer_used_ = 0;
    }
    const std::size_t held = buffer_.size();
    buffer_.resize(held + more);
    auto got = source_.read_at(offset_ + end, {buffer_.data() + held, more});
    if (!got) {
        buffer_.resize(held);
        return std::unexpected(std::move(got).error());
    }
    buffer_.resize(held + *got);
    // A short read alone does not complete the window: if 40 of 100 bytes come, the next extend
    // reads on from 40.
    if (*got == 0 || end + *got == length_) complete_ = true;
    return *got;
}

void SourceWindow::drop_before(std::uint64_t position) {
    const std::uint64_t held_end = start_ + bytes().size();
    position = std::clamp(position, start_, held_end);
    // Only the index moves; the dropped bytes leave the buffer at the next extend that reads.
    if (memory_.empty()) buffer_used_ += static_cast<std::size_t>(position - start_);
    start_ = position;
}

}  // namespace pelk

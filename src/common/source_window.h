// A window onto a byte range of a ByteSource: the bytes of a patch's block are read in pieces as
// a reader moves through them, and forgotten once it has moved on. A range of a source that lies
// in memory is its own window and is never copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

class SourceWindow {
public:
    // The range [offset, offset + length) of `source`, which must outlive the window.
    SourceWindow(ByteSource& source, std::uint64_t offset, std::uint64_t length);

    // The bytes held, starting at range position start(); they stay valid until the next call
    // of extend or drop_before.
    [[nodiscard]] ByteView bytes() const;
    [[nodiscard]] std::uint64_t start() const { return start_; }
    // True once no more bytes can come: the window reaches the end of the range, or the source
    // ended early (a file that shrank; the readers then see the block cut short).
    [[nodiscard]] bool complete() const { return complete_; }

    // Reads up to `more` further bytes of the range into the window and returns how many came;
    // 0 once complete(). Fails with the source's error, unchanged.
    [[nodiscard]] Result<std::size_t> extend(std::size_t more);

    // Forgets the bytes before range position `position` (at most start() + bytes().size()).
    void drop_before(std::uint64_t position);

private:
    ByteSource& source_;
    std::uint64_t offset_;
    std::uint64_t length_;
    ByteView memory_;      // the whole range, when the source lies in memory
    std::uint64_t start_ = 0;
    Bytes buffer_;         // otherwise the window's bytes, from buffer_used_ on
    std::size_t buffer_used_ = 0;
    bool complete_ = false;
};

}  // namespace pelk

// The loops that every file reader of the tool shares, on each platform: a system read may
// return fewer bytes than asked for before the end of the file, so it is called until the buffer
// is full or a call reads nothing, which is the end of the file.
#pragma once

#include <cstddef>
#include <span>

#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

// Reads into `out` until it is full or the file ends, and returns how many bytes it read.
// `read_some(std::size_t done, std::span<std::uint8_t> rest)` makes one read into the non-empty
// `rest`, which follows the `done` bytes already read, and returns Result<std::size_t>: how many
// bytes it read (0 at the end of the file), or the OS error text, which is returned unchanged.
template <typename ReadSome>
[[nodiscard]] Result<std::size_t> read_all(std::span<std::uint8_t> out, ReadSome read_some) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        PELK_ASSIGN_OR_RETURN(const std::size_t got, read_some(filled, out.subspan(filled)));
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

// Reads until the end of the file into `content`, doubling it whenever it is full, and leaves
// it holding exactly the bytes read. `content` arrives non-empty, sized one byte past the length
// expected: a file that has not changed ends in that spare byte's read without regrowing.
// `read_some` is as for read_all, its `done` counted from the start of `content`; its error is
// returned unchanged.
template <typename ReadSome>
[[nodiscard]] Result<void> read_to_end(Bytes& content, ReadSome read_some) {
    std::size_t filled = 0;
    const auto read_after_filled = [&](std::size_t done, std::span<std::uint8_t> rest) {
        return read_some(filled + done, rest);
    };
    for (;;) {
        if (filled == content.size()) content.resize(content.size() * 2);
        PELK_ASSIGN_OR_RETURN(const std::size_t got,
                              read_all(std::span<std::uint8_t>(content).subspan(filled), read_after_filled));
        filled += got;
        if (filled < content.size()) break;
    }
    content.resize(filled);
    return {};
}

}  // namespace pelk

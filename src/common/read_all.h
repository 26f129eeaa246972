// The loop that every file reader of the tool shares, on each platform: a system read may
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
// bytes it read (0 at the end of the file), or the system's error, which is returned unchanged.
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

}  // namespace pelk

// The byte buffer and the byte view that every layer passes: a Bytes owns its bytes; a ByteView
// borrows them and must not outlive the buffer it views. Either holds all the bytes it stands for
// at once; a data path that must not hold a whole file (apply's) reads and writes pieces of them
// through the sources and sinks of byte_stream.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pelk {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view as_text(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace pelk

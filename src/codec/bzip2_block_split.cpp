#include "codec/bzip2_block_split.h"

#include <algorithm>

#include "codec/bzip2_bits.h"

namespace pelk::bzip2 {
namespace {

constexpr std::uint64_t MAGIC_MASK = (std::uint64_t{1} << MAGIC_BITS) - 1;

}  // namespace

std::optional<Magic> find_magic(ByteView stream, std::uint64_t from) {
    // After byte j is shifted in, `window` ends with bytes [j - 6, j]; the 48 bits above its
    // lowest s bits start at stream bit 8 * j - 40 - s. Taking s from 7 down to 0 for each j
    // in turn visits every start position once, in increasing order.
    const std::uint64_t first = std::max<std::uint64_t>(5, (from + 40 + 7) / 8);
    std::uint64_t window = 0;
    for (std::uint64_t j = first >= 6 ? first - 6 : 0; j < stream.size(); ++j) {
        window = (window << 8) | stream[j];
        if (j < first) continue;
        for (int s = 7; s >= 0; --s) {
            const auto start = static_cast<std::int64_t>(8 * j) - 40 - s;
            if (start < 0 || static_cast<std::uint64_t>(start) < from) continue;
            const std::uint64_t candidate = (window >> s) & MAGIC_MASK;
            if (candidate == BLOCK_MAGIC) return Magic{static_cast<std::uint64_t>(start), false};
            if (candidate == END_MAGIC) return Magic{static_cast<std::uint64_t>(start), true};
        }
    }
    return std::nullopt;
}

Bytes standalone_block(ByteView stream, char level, std::uint64_t begin, std::uint64_t end) {
    Bytes out(static_cast<std::size_t>(stream_bytes(end - begin)));
    BitWriter writer(out.data());
    writer.put_header(level);
    writer.copy(stream, begin, end - begin);
    writer.put_trailer(static_cast<std::uint32_t>(read_bits(stream, begin + MAGIC_BITS, CRC_BITS)));
    return out;
}

}  // namespace pelk::bzip2

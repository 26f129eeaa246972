#include "bzip2/block_split.h"

#include <array>

#include "bzip2/bit_layout.h"

namespace pelk::bzip2 {
namespace {

// A magic that starts at bit 8 * k + shift fills byte k + 2 with its bits 16 - shift to
// 23 - shift, whatever the shift. So byte k + 2 tells which of the two magics could start in
// byte k, and at which shifts (bit 2 * shift for the block magic, 2 * shift + 1 for the end
// magic); most byte values rule out every one.
std::array<std::uint16_t, 256> make_hints() {
    std::array<std::uint16_t, 256> hints{};
    for (unsigned shift = 0; shift < 8; ++shift) {
        hints[(BLOCK_MAGIC >> (24 + shift)) & 0xFF] |= static_cast<std::uint16_t>(1u << (2 * shift));
        hints[(END_MAGIC >> (24 + shift)) & 0xFF] |= static_cast<std::uint16_t>(1u << (2 * shift + 1));
    }
    return hints;
}

const std::array<std::uint16_t, 256> HINTS = make_hints();

}  // namespace

std::optional<Magic> find_magic(ByteView stream, std::uint64_t from) {
    const std::uint64_t bits = std::uint64_t{stream.size()} * 8;
    for (std::uint64_t k = from / 8; k + 2 < stream.size(); ++k) {
        const std::uint16_t hint = HINTS[stream[k + 2]];
        if (hint == 0) continue;
        for (unsigned shift = 0; shift < 8; ++shift) {
            if (!(hint >> (2 * shift) & 3)) continue;
            const std::uint64_t start = 8 * k + shift;
            if (start < from || start + MAGIC_BITS > bits) continue;
            const std::uint64_t candidate = read_bits(stream, start, static_cast<unsigned>(MAGIC_BITS));
            if (candidate == BLOCK_MAGIC) return Magic{start, false};
            if (candidate == END_MAGIC) return Magic{start, true};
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

#include "codec/bzip2_block_split.h"

#include <algorithm>
#include <utility>

namespace pelk::bzip2_split {
namespace {

constexpr std::uint64_t MAGIC_MASK = (std::uint64_t{1} << MAGIC_BITS) - 1;

// Appends bits most significant first; the last byte is padded with zero bits.
class BitWriter {
public:
    void put(std::uint64_t value, unsigned count) {
        for (unsigned done = 0; done < count;) {
            const unsigned take = std::min(count - done, 32u);
            const std::uint64_t part = (value >> (count - done - take)) & ((std::uint64_t{1} << take) - 1);
            pending_ = (pending_ << take) | part;
            pending_bits_ += take;
            while (pending_bits_ >= 8) {
                pending_bits_ -= 8;
                out_.push_back(static_cast<std::uint8_t>(pending_ >> pending_bits_));
            }
            done += take;
        }
    }

    Bytes finish() {
        if (pending_bits_ > 0) out_.push_back(static_cast<std::uint8_t>(pending_ << (8 - pending_bits_)));
        pending_bits_ = 0;
        return std::move(out_);
    }

    void reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    Bytes out_;
    std::uint64_t pending_ = 0;
    unsigned pending_bits_ = 0;
};

}  // namespace

std::optional<char> stream_level(ByteView stream) {
    if (stream.size() < 4 || stream[0] != 'B' || stream[1] != 'Z' || stream[2] != 'h') return std::nullopt;
    if (stream[3] < '1' || stream[3] > '9') return std::nullopt;
    return static_cast<char>(stream[3]);
}

std::uint64_t read_bits(ByteView stream, std::uint64_t position, unsigned count) {
    const std::uint64_t first = position / 8;
    std::uint64_t window = 0;
    for (std::uint64_t i = 0; i < 8; ++i) {
        const std::uint64_t at = first + i;
        window = (window << 8) | (at < stream.size() ? stream[at] : 0);
    }
    const unsigned skip = static_cast<unsigned>(position % 8);
    return (window << skip) >> (64 - count);
}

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
    BitWriter out;
    out.reserve(static_cast<std::size_t>((end - begin) / 8 + 20));
    out.put((std::uint64_t{'B'} << 24) | (std::uint64_t{'Z'} << 16) | (std::uint64_t{'h'} << 8) |
                static_cast<std::uint8_t>(level),
            32);
    for (std::uint64_t at = begin; at < end;) {
        const unsigned take = static_cast<unsigned>(std::min<std::uint64_t>(end - at, 32));
        out.put(read_bits(stream, at, take), take);
        at += take;
    }
    out.put(END_MAGIC, static_cast<unsigned>(MAGIC_BITS));
    out.put(read_bits(stream, begin + MAGIC_BITS, static_cast<unsigned>(CRC_BITS)), static_cast<unsigned>(CRC_BITS));
    return out.finish();
}

}  // namespace pelk::bzip2_split

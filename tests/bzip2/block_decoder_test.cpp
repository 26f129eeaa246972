#include "bzip2/block_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bzip2/bit_layout.h"
#include "bzip2/block_split.h"
#include "bzip2/crc.h"
#include "codec/patch_builder.h"
#include "codec/patch_reference.h"
#include "common/random_bytes.h"

namespace pelk {
namespace {

using test::random_bytes;

// The whole output of a decoder over `stream` taken in reads of `piece` bytes, or none when it
// refuses the block or its output turns out unsound.
std::optional<Bytes> decode_and_expand(ByteView stream, std::size_t piece, Bzip2DecodeContext& context) {
    Bzip2DecodedBlock block;
    if (!decode_block(stream, context, block)) return std::nullopt;
    Bzip2BlockOutput output(block);
    Bytes out, buffer(piece);
    while (!output.exhausted()) {
        const std::size_t got = output.read(buffer);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (!output.sound()) return std::nullopt;
    return out;
}

std::optional<Bytes> decode_and_expand(ByteView stream) {
    Bzip2DecodeContext context;
    return decode_and_expand(stream, 100'000, context);
}

// Each block of a bzip2 stream as a stream of its own.
std::vector<Bytes> standalone_blocks(ByteView stream) {
    std::vector<Bytes> blocks;
    const char level = *bzip2::stream_level(stream);
    std::uint64_t begin = bzip2::HEADER_BITS;
    for (;;) {
        const auto next = bzip2::find_magic(stream, begin + bzip2::MAGIC_BITS);
        if (!next) break;
        blocks.push_back(bzip2::standalone_block(stream, level, begin, next->position));
        if (next->end_of_stream) break;
        begin = next->position;
    }
    return blocks;
}

Bytes repeat(std::string_view pattern, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

// Runs of every length around the point where bzip2 writes a run as four bytes and a count.
Bytes runs_of_every_length() {
    Bytes out;
    for (std::size_t length = 1; length <= 600; ++length) out.insert(out.end(), length, static_cast<std::uint8_t>(length % 7));
    return out;
}

struct Sample {
    std::string name;
    Bytes content;
    int level;
};

TEST(Bzip2BlockDecoder, RebuildsWhatLibbz2CompressedBlockByBlock) {
    Bytes every_byte(256);
    for (int i = 0; i < 256; ++i) every_byte[i] = static_cast<std::uint8_t>(i);
    Bytes sparse(1'500'000, 0);
    for (std::size_t i = 0; i < sparse.size(); i += 4099) sparse[i] = static_cast<std::uint8_t>(i);
    const std::vector<Sample> samples = {
        {"one byte", Bytes{'x'}, 6},
        {"every byte value once", every_byte, 6},
        {"a block that repeats itself", repeat("ab", 1000), 6},
        {"a longer period, several blocks", repeat("0123456789abcdefghijklmnopqrstuv", 40'000), 6},
        {"runs of every length", runs_of_every_length(), 6},
        {"exactly four equal", Bytes{'q', 'q', 'q', 'q'}, 6},
        {"four equal and one", Bytes{'q', 'q', 'q', 'q', 'r'}, 6},
        {"259 equal", Bytes(259, 'z'), 6},
        {"260 equal", Bytes(260, 'z'), 6},
        {"random, several blocks", random_bytes(700'000, 1), 1},
        {"small alphabet, several blocks", random_bytes(2'500'000, 2, 4), 9},
        {"mostly zeros, several blocks", sparse, 6},
        {"text", repeat("the quick brown fox jumps over the lazy dog\n", 5000), 6},
    };
    // One context for every block of every sample, as a worker keeps it: what one block leaves in
    // it must not reach the next, whatever their sizes.
    Bzip2DecodeContext context;
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const Bytes stream = test::bzip2(sample.content, sample.level);
        Bytes rebuilt;
        for (const Bytes& block : standalone_blocks(stream)) {
            for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{65'536}}) {
                const auto out = decode_and_expand(block, piece, context);
                ASSERT_TRUE(out.has_value()) << "piece " << piece;
                ASSERT_EQ(out, test::bunzip(block)) << "piece " << piece;
            }
            const auto out = decode_and_expand(block, 100'000, context);
            rebuilt.insert(rebuilt.end(), out->begin(), out->end());
        }
        EXPECT_EQ(rebuilt, sample.content);
    }
}

// Whatever is damaged, the decoder either refuses or gives exactly what libbz2 gives; never
// output of its own making.
TEST(Bzip2BlockDecoder, DamageIsRefusedOrDecodedAsLibbz2DecodesIt) {
    const Bytes block = standalone_blocks(test::bzip2(runs_of_every_length()))[0];
    int refused = 0;
    for (std::size_t at = 0; at < block.size(); ++at) {
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
            Bytes damaged = block;
            damaged[at] ^= flip;
            const auto ours = decode_and_expand(damaged);
            if (!ours) {
                ++refused;
                continue;
            }
            EXPECT_EQ(ours, test::bunzip(damaged)) << "byte " << at << " ^ " << int{flip};
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(Bzip2BlockDecoder, RefusesWhatIsNotOneWholeBlock) {
    const Bytes block = standalone_blocks(test::bzip2(repeat("abc", 1000)))[0];
    const auto with = [&](auto change) {
        Bytes changed = block;
        change(changed);
        return changed;
    };
    const auto randomised = with([](Bytes& b) { b[4 + 10] |= 0x80; });  // first bit after magic and CRC
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"cut short", Bytes(block.begin(), block.end() - 6)},
        {"a byte more", with([](Bytes& b) { b.push_back(0); })},
        {"wrong stored CRC in the trailer", with([](Bytes& b) { b[b.size() - 2] ^= 0x10; })},
        {"not a stream", with([](Bytes& b) { b[0] = 'X'; })},
        {"randomised block", randomised},
        {"empty", Bytes{}},
    };
    for (const auto& [name, stream] : cases) EXPECT_FALSE(decode_and_expand(stream).has_value()) << name;
}

// The register one bit at a time, straight from the polynomial.
std::uint32_t crc_bit_by_bit(std::uint32_t crc, ByteView bytes) {
    for (const std::uint8_t byte : bytes) {
        crc ^= std::uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Lengths on both sides of every step the fast paths take (8 bytes, 16-byte pieces, 64-byte
// groups, the length below which short pieces skip the folding), from arbitrary registers.
TEST(Bzip2Crc, MatchesABitByBitRegisterWhateverTheLengthAndPieces) {
    const std::string text = "123456789";
    EXPECT_EQ(~bzip2::update_crc(bzip2::CRC_START, as_bytes(text)), 0xFC891918u);
    const Bytes data = random_bytes(70000, 3);
    const ByteView view(data);
    std::uint32_t start = 0x9E3779B9u;
    for (std::size_t length = 0; length <= 300; ++length, start = start * 2654435761u + 1)
        EXPECT_EQ(bzip2::update_crc(start, view.subspan(length, length)), crc_bit_by_bit(start, view.subspan(length, length)))
            << length;
    EXPECT_EQ(bzip2::update_crc(bzip2::CRC_START, view), crc_bit_by_bit(bzip2::CRC_START, view));
    const Bytes run(5000, 0);
    EXPECT_EQ(bzip2::update_crc(0, run), crc_bit_by_bit(0, run));

    const std::uint32_t whole = bzip2::update_crc(bzip2::CRC_START, view.first(1000));
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{999}})
        EXPECT_EQ(bzip2::update_crc(bzip2::update_crc(bzip2::CRC_START, view.first(cut)), view.subspan(cut, 1000 - cut)),
                  whole)
            << cut;
}

}  // namespace
}  // namespace pelk

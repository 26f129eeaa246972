#include "bzip2/bit_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/patch_builder.h"
#include "common/random_bytes.h"

namespace pelk {
namespace {

// The bits of `bytes` as '0' and '1', each byte's high bit first.
std::string bit_text(ByteView bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) text += ((byte >> bit) & 1) ? '1' : '0';
    return text;
}

// Every place a copy can start in the buffer and in the source, with lengths around whole bytes:
// the aligned and the shifted byte paths, and the bits before and after them. The source holds
// exactly the bytes the copied bits touch, so a read past them is caught by the sanitizers.
TEST(Bzip2BitWriter, CopiesAnyBitRangeToAnyPlace) {
    const std::vector<std::uint64_t> counts = {0, 1, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 200};
    for (unsigned placed = 0; placed < 8; ++placed) {
        for (unsigned first_bit = 0; first_bit < 8; ++first_bit) {
            for (const std::uint64_t count : counts) {
                SCOPED_TRACE(testing::Message() << placed << " bits placed, copy of bits " << first_bit << " + "
                                                << count);
                const Bytes source = test::random_bytes(static_cast<std::size_t>((first_bit + count + 7) / 8),
                                                        placed * 8 + first_bit);
                Bytes out(static_cast<std::size_t>((placed + count + 7) / 8));
                bzip2::BitWriter writer(out.data());
                writer.put(0b1011011, placed);
                writer.copy(source, first_bit, count);

                std::string expected = bit_text(as_bytes("\x5B")).substr(8 - placed);  // low bits of 0b1011011
                expected += bit_text(source).substr(first_bit, static_cast<std::size_t>(count));
                expected.resize(out.size() * 8, '0');
                EXPECT_EQ(bit_text(out), expected);
            }
        }
    }
}

TEST(Bzip2BitWriter, PutsTheLowBitsOfAValue) {
    const struct {
        std::uint64_t value;
        unsigned count;
        std::string bits;
    } cases[] = {
        {0xFFFFFFFFFFFFFFFFull, 3, "11100000"},
        {0x1, 1, "10000000"},
        {0x0123456789ABCDEFull, 64, bit_text(Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF})},
        {0x2AA, 10, "1010101010000000"},
        {0x5, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        Bytes out(8);
        bzip2::BitWriter writer(out.data());
        writer.put(c.value, c.count);
        std::string expected = c.bits;
        expected.resize(64, '0');
        EXPECT_EQ(bit_text(out), expected);
    }
}

// A stream without blocks is what libbz2 itself writes for empty input: the header, the end
// magic, a combined CRC of 0 and the padding.
TEST(Bzip2BitWriter, HeaderAndTrailerFrameAStream) {
    Bytes out(static_cast<std::size_t>(bzip2::stream_bytes(0)));
    bzip2::BitWriter writer(out.data());
    writer.put_header('6');
    writer.put_trailer(0);
    EXPECT_TRUE(out == test::bzip2(""));
}

TEST(Bzip2BitLayout, ReadsBitsAtAnyPlaceWithZerosPastTheEnd) {
    const Bytes bytes = {0xF0, 0x0F, 0xA5};
    const struct {
        std::uint64_t position;
        unsigned count;
        std::uint64_t value;
    } cases[] = {
        {0, 8, 0xF0}, {4, 8, 0x00}, {2, 4, 0xC}, {12, 12, 0xFA5}, {20, 8, 0x50},
        {23, 1, 1},   {24, 9, 0},   {5, 0, 0},   {0, 57, 0xF00FA5ull << 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " bits at " << c.position);
        EXPECT_EQ(bzip2::read_bits(bytes, c.position, c.count), c.value);
    }
}

// `count` bits of `bytes` from bit `position` on, taken one by one, each byte's high bit first
// and 0 past the end.
std::uint64_t bits_one_by_one(ByteView bytes, std::uint64_t position, unsigned count) {
    std::uint64_t value = 0;
    for (std::uint64_t at = position; at < position + count; ++at) {
        const unsigned bit = at / 8 < bytes.size() ? (bytes[at / 8] >> (7 - at % 8)) & 1 : 0;
        value = value << 1 | bit;
    }
    return value;
}

// A reader started at any bit takes widths from 1 to 57 in turn, on past the end of the bytes,
// where it stops loading whole words and then reads zeros.
TEST(Bzip2BitReader, TakesBitsInOrderFromAnyStartWithZerosPastTheEnd) {
    const Bytes bytes = test::random_bytes(40, 11);
    const unsigned widths[] = {1, 57, 5, 32, 13, 48, 24, 7};
    for (std::uint64_t start = 0; start < bytes.size() * 8 + 16; ++start) {
        SCOPED_TRACE(testing::Message() << "from bit " << start);
        bzip2::BitReader reader(bytes, start);
        std::uint64_t position = start;
        for (std::size_t step = 0; step < 2 * std::size(widths); ++step) {
            const unsigned width = widths[step % std::size(widths)];
            ASSERT_EQ(reader.take(width), bits_one_by_one(bytes, position, width)) << "step " << step;
            position += width;
            ASSERT_EQ(reader.position(), position);
        }
        EXPECT_EQ(bzip2::read_bits(bytes, start, 57), bits_one_by_one(bytes, start, 57));
    }
}

TEST(Bzip2BitLayout, StreamLevelNeedsTheSignatureAndADigit) {
    const struct {
        std::string start;
        std::optional<char> level;
    } cases[] = {
        {"BZh1", '1'}, {"BZh9rest", '9'}, {"BZh0", std::nullopt}, {"BZh:", std::nullopt},
        {"BZh", std::nullopt}, {"BZx6", std::nullopt}, {"bZh6", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(bzip2::stream_level(as_bytes(c.start)), c.level);
    }
}

}  // namespace
}  // namespace pelk

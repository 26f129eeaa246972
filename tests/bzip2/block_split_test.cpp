#include "bzip2/block_split.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "bzip2/bit_layout.h"

namespace pelk::bzip2 {
namespace {

// Bit by bit: the first whole magic starting at `from` or later.
std::optional<Magic> first_magic_slowly(ByteView stream, std::uint64_t from) {
    for (std::uint64_t start = from; start + MAGIC_BITS <= stream.size() * 8; ++start) {
        const std::uint64_t bits = read_bits(stream, start, static_cast<unsigned>(MAGIC_BITS));
        if (bits == BLOCK_MAGIC || bits == END_MAGIC) return Magic{start, bits == END_MAGIC};
    }
    return std::nullopt;
}

void plant(Bytes& stream, std::uint64_t start, std::uint64_t magic) {
    for (std::uint64_t i = 0; i < MAGIC_BITS; ++i) {
        const std::uint64_t bit = start + i;
        if (bit / 8 >= stream.size()) return;  // cut by the end
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if (magic >> (MAGIC_BITS - 1 - i) & 1) stream[bit / 8] |= mask; else stream[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

TEST(FindMagic, FindsTheFirstWholeMagicAtEveryShiftAsABitByBitSearchDoes) {
    std::mt19937 generator(7);
    for (int round = 0; round < 200; ++round) {
        Bytes stream(40 + generator() % 40);
        for (auto& b : stream) b = static_cast<std::uint8_t>(generator());
        // Magics at any bit, also overlapping each other or cut by the end of the stream.
        for (int planted = 0; planted < 3; ++planted)
            plant(stream, generator() % (stream.size() * 8), generator() % 2 ? BLOCK_MAGIC : END_MAGIC);
        for (std::uint64_t from = 0; from <= stream.size() * 8; from += 1 + generator() % 5) {
            const auto expected = first_magic_slowly(stream, from);
            const auto found = find_magic(stream, from);
            ASSERT_EQ(found.has_value(), expected.has_value()) << "round " << round << " from " << from;
            if (!expected) continue;
            ASSERT_EQ(found->position, expected->position) << "round " << round << " from " << from;
            ASSERT_EQ(found->end_of_stream, expected->end_of_stream);
        }
    }
}

TEST(FindMagic, AnEndMagicCutByTheEndOfTheStreamIsNotTakenForOne) {
    // The end magic's last four bits are zero: cut there, zeros past the end would complete it.
    Bytes stream(8, 0);
    plant(stream, 8 * 8 - 44, END_MAGIC);
    EXPECT_FALSE(find_magic(stream, 0).has_value());
    stream.push_back(0);
    EXPECT_EQ(find_magic(stream, 0)->position, 8 * 8 - 44u);
}

}  // namespace
}  // namespace pelk::bzip2

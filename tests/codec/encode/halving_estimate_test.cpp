#include "codec/encode/halving_estimate.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "common/random_bytes.h"

namespace pelk {
namespace {

using test::random_bytes;

constexpr std::size_t HALF = 65536;

StretchStatistics statistics_of(const Bytes& bytes) {
    StretchStatistics statistics;
    // In uneven pieces, as the patch streams hand their bytes over.
    for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 % 4099)
        statistics.add(ByteView(bytes).subspan(at, std::min(step, bytes.size() - at)));
    return statistics;
}

// Random bytes, each followed by the byte that a table shuffled by `table_seed` gives for it:
// about the same frequencies of bytes for every table, and other bytes after each byte.
Bytes followed_by_table(std::uint32_t table_seed, std::uint32_t byte_seed) {
    std::mt19937 shuffle(table_seed);
    std::array<std::uint8_t, 256> follower;
    std::iota(follower.begin(), follower.end(), 0);
    std::shuffle(follower.begin(), follower.end(), shuffle);
    std::mt19937 random(byte_seed);
    Bytes out;
    while (out.size() < HALF) {
        const auto byte = static_cast<std::uint8_t>(random());
        out.push_back(byte);
        out.push_back(follower[byte]);
    }
    return out;
}

// Random bytes of which about `per_mille` in a thousand are 'A': overall frequencies a little
// apart from those of plain random bytes.
Bytes random_with_more_a(unsigned per_mille, std::uint32_t seed) {
    Bytes out = random_bytes(HALF, seed);
    std::mt19937 random(seed + 1000);
    for (std::uint8_t& byte : out)
        if (random() % 1000 < per_mille) byte = 'A';
    return out;
}

// Information in bits: 1/256 of what the statistics give.
double bits(std::int64_t information) { return static_cast<double>(information) / 256; }

// Both orders of information come within a thousandth of their exact values, whatever the
// pieces the bytes arrive in.
TEST(HalvingEstimate, InformationOfKnownStatistics) {
    Bytes two_bytes(HALF);  // 0x00 and 0xF0 in turn: one bit each by frequency, none by context
    for (std::size_t i = 0; i < two_bytes.size(); ++i) two_bytes[i] = i % 2 == 0 ? 0x00 : 0xF0;
    const StretchStatistics alternating = statistics_of(two_bytes);
    EXPECT_NEAR(bits(alternating.order0_information()), HALF, HALF / 1000.0);
    EXPECT_LT(bits(alternating.order1_information()), 32);

    const StretchStatistics zeros = statistics_of(Bytes(HALF, 0));
    EXPECT_EQ(zeros.order0_information(), 0);
    EXPECT_EQ(zeros.order1_information(), 0);

    Bytes every_byte(256 * 64);  // each byte value 64 times: eight bits each
    for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_NEAR(bits(statistics_of(every_byte).order0_information()), 8.0 * every_byte.size(),
                8.0 * every_byte.size() / 1000);

    // A run of zeros counts as one zero, also where it spans the pieces the bytes arrive in.
    Bytes single_zeros = random_bytes(HALF, 7, 16);
    single_zeros.front() = 0;
    Bytes runs;
    for (std::size_t i = 0; i < single_zeros.size(); ++i)
        runs.insert(runs.end(), single_zeros[i] == 0 ? 1 + i * 37 % 300 : 1, single_zeros[i]);
    ASSERT_GT(runs.size(), 2 * single_zeros.size());
    const StretchStatistics with_runs = statistics_of(runs);
    const StretchStatistics without = statistics_of(single_zeros);
    EXPECT_EQ(with_runs.order0_information(), without.order0_information());
    EXPECT_EQ(with_runs.order1_information(), without.order1_information());
}

// Halves are worth compressing where their bytes differ in kind, overall or after each kind of
// byte, and not where they are alike or differ in their runs of zeros alone; the larger the
// stretch, the larger the share of its bits that the difference must save.
TEST(HalvingEstimate, HalvesPayWhereTheirStatisticsDiffer) {
    const struct {
        std::string name;
        Bytes first;
        Bytes second;
        std::uint64_t stretch_bits;
        bool pays;
    } cases[] = {
        {"random bytes in both halves", random_bytes(HALF, 1), random_bytes(HALF, 2), 16 * HALF, false},
        {"zeros in both halves", Bytes(HALF, 0), Bytes(HALF, 0), 64, false},
        {"the same table of followers in both halves", followed_by_table(3, 4), followed_by_table(3, 5), 9 * HALF, false},
        {"zeros, then random bytes", Bytes(HALF, 0), random_bytes(HALF, 6), 8 * HALF, false},
        {"sixteen kinds of byte, then random bytes", random_bytes(HALF, 8, 16), random_bytes(HALF, 6), 6 * HALF, true},
        {"other followers of the same bytes", followed_by_table(6, 4), followed_by_table(7, 5), 9 * HALF, true},
        {"other followers of the same bytes, coded small", followed_by_table(6, 4), followed_by_table(7, 5), 220000, true},
        {"other followers of the same bytes, coded smaller", followed_by_table(6, 4), followed_by_table(7, 5), 120000, false},
        {"a few more 'A' in one half", random_bytes(HALF, 1), random_with_more_a(150, 2), 524288, false},
        {"more 'A' in one half", random_bytes(HALF, 1), random_with_more_a(200, 2), 524288, true},
        {"a few more 'A' in one half of a large stretch", random_bytes(HALF, 1), random_with_more_a(150, 2), 2000000, false},
        {"more 'A' in one half of a large stretch", random_bytes(HALF, 1), random_with_more_a(250, 2), 4000000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(halving_may_pay(c.stretch_bits, statistics_of(c.first), statistics_of(c.second)), c.pays);
    }
}

// Halves are sure to pay only where the saving is well above its minimum: 250% of it.
TEST(HalvingEstimate, HalvesSurelyPayWellAboveTheMinimum) {
    const struct {
        std::string name;
        std::uint64_t stretch_bits;
        bool pays;
        bool surely;
    } cases[] = {
        {"a saving above the minimum", 220000, true, false},
        {"a saving of about twice the minimum", 330000, true, false},
        {"a saving of three times the minimum", 450000, true, true},
    };
    const StretchStatistics first = statistics_of(followed_by_table(6, 4));
    const StretchStatistics second = statistics_of(followed_by_table(7, 5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(halving_may_pay(c.stretch_bits, first, second), c.pays);
        EXPECT_EQ(halving_surely_pays(c.stretch_bits, first, second), c.surely);
    }
    EXPECT_FALSE(halving_surely_pays(4000000, statistics_of(random_bytes(HALF, 1)),
                                     statistics_of(random_with_more_a(250, 2))));
}

// A half's share of the stretch's bits follows its share of the information.
TEST(HalvingEstimate, HalfBitsFollowTheInformation) {
    const struct {
        std::string name;
        Bytes half;
        Bytes other;
        double share;
    } cases[] = {
        {"random bytes in both", random_bytes(HALF, 1), random_bytes(HALF, 2), 0.5},
        {"sixteen kinds of byte beside random bytes", random_bytes(HALF, 3, 16), random_bytes(HALF, 4), 1.0 / 3},
        {"random bytes beside zeros", random_bytes(HALF, 5), Bytes(HALF, 0), 1.0},
        {"zeros in both", Bytes(HALF, 0), Bytes(HALF, 0), 0.5},
    };
    constexpr std::uint64_t STRETCH_BITS = 1000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(static_cast<double>(half_bits(STRETCH_BITS, statistics_of(c.half), statistics_of(c.other))),
                    c.share * STRETCH_BITS, STRETCH_BITS / 100.0);
    }
}

}  // namespace
}  // namespace pelk

#include "codec/encode/suffix_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace pelk {
namespace {

std::int64_t brute_force_longest(ByteView old_content, ByteView needle) {
    std::int64_t best = 0;
    for (std::size_t start = 0; start < old_content.size(); ++start) {
        std::size_t length = 0;
        while (start + length < old_content.size() && length < needle.size() &&
               old_content[start + length] == needle[length])
            ++length;
        best = std::max(best, static_cast<std::int64_t>(length));
    }
    return best;
}

Bytes random_over(std::size_t size, unsigned alphabet, std::mt19937& random) {
    Bytes out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random() % alphabet);
    return out;
}

void expect_longest(const Bytes& old_content, const SuffixIndex& index, ByteView needle) {
    const SuffixMatch match = index.longest_match(needle);
    EXPECT_EQ(match.length, brute_force_longest(old_content, needle));
    ASSERT_GE(match.position, 0);
    ASSERT_LE(match.position + match.length, static_cast<std::int64_t>(old_content.size()));
    EXPECT_TRUE(std::equal(needle.begin(), needle.begin() + match.length,
                           old_content.begin() + match.position));
}

// Small alphabets give long and many equal matches; zero bytes meet the zero padding of the
// last suffixes; short needles and a tiny old content take the paths around the group table.
TEST(SuffixIndex, FindsTheLongestMatch) {
    WorkerPool pool(1);
    std::mt19937 random(42);
    for (const unsigned alphabet : {1u, 2u, 3u, 256u}) {
        for (const std::size_t old_size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5},
                                           std::size_t{300}, std::size_t{5000}}) {
            SCOPED_TRACE("alphabet " + std::to_string(alphabet) + ", old size " + std::to_string(old_size));
            const Bytes old_content = random_over(old_size, alphabet, random);
            const SuffixIndex index(old_content, pool);
            for (int i = 0; i < 200; ++i) {
                const Bytes needle = random_over(1 + random() % 40, alphabet, random);
                expect_longest(old_content, index, needle);
                if (old_size == 0) continue;
                // A piece of the old content itself, possibly running past its end.
                const std::size_t start = random() % old_size;
                Bytes copied(old_content.begin() + static_cast<std::ptrdiff_t>(start), old_content.end());
                copied.resize(std::min<std::size_t>(copied.size() + random() % 3, 1 + random() % 60), 0);
                expect_longest(old_content, index, copied);
            }
        }
    }
}

TEST(SuffixIndex, ZeroPaddedTailsAreNotMistakenForMatches) {
    WorkerPool pool(1);
    const Bytes old_content = {5, 0, 7, 9, 0};
    const SuffixIndex index(old_content, pool);
    for (const Bytes& needle : {Bytes{0, 0, 0, 0}, Bytes{9, 0, 0, 1}, Bytes{0, 7, 9, 0, 0}, Bytes{7, 9, 0, 0}}) {
        expect_longest(old_content, index, needle);
    }
}

// The same 20 bytes stand at three places of random filler; the needle continues the 20 bytes
// with a byte that none of them is followed by, so all three are equally long matches. The one
// nearest the given old position is taken, the lower one of two equally near.
TEST(SuffixIndex, NearMatchIsTheEqualMatchNearestTheGivenPosition) {
    WorkerPool pool(1);
    std::mt19937 random(7);
    Bytes old_content = random_over(30000, 200, random);
    const Bytes shared = random_over(20, 200, random);
    for (const std::size_t at : {1000u, 9000u, 25000u}) {
        std::copy(shared.begin(), shared.end(), old_content.begin() + static_cast<std::ptrdiff_t>(at));
        old_content[at + shared.size()] = 250;
    }
    Bytes needle = shared;
    needle.push_back(251);
    const SuffixIndex index(old_content, pool);
    const struct {
        std::int64_t near;
        std::int64_t expected;
    } cases[] = {{0, 1000}, {4999, 1000}, {5000, 1000}, {5001, 9000}, {12000, 9000}, {20000, 25000},
                 {29999, 25000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("near " + std::to_string(c.near));
        const SuffixMatch match = index.longest_match_near(needle, c.near);
        EXPECT_EQ(match.length, 20);
        EXPECT_EQ(match.position, c.expected);
    }
}

// Whatever position is given, the near match is a longest match.
TEST(SuffixIndex, NearMatchIsALongestMatch) {
    WorkerPool pool(1);
    std::mt19937 random(11);
    for (const unsigned alphabet : {1u, 2u, 4u}) {
        SCOPED_TRACE("alphabet " + std::to_string(alphabet));
        const Bytes old_content = random_over(4000, alphabet, random);
        const SuffixIndex index(old_content, pool);
        for (int i = 0; i < 300; ++i) {
            const Bytes needle = random_over(1 + random() % 40, alphabet, random);
            const SuffixMatch match = index.longest_match_near(needle, static_cast<std::int64_t>(random() % 4000));
            EXPECT_EQ(match.length, brute_force_longest(old_content, needle));
            ASSERT_LE(match.position + match.length, static_cast<std::int64_t>(old_content.size()));
            EXPECT_TRUE(std::equal(needle.begin(), needle.begin() + match.length,
                                   old_content.begin() + match.position));
        }
    }
}

}  // namespace
}  // namespace pelk

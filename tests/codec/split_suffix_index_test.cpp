#include "codec/split_suffix_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "patch_samples.h"

namespace pelk {
namespace {

// Small alphabets give many equal matches and matches across the cut; the halves must answer as
// the whole content's index does, and every answer must be a real match.
TEST(SplitSuffixIndex, AsLongAsTheWholeIndexAndAlwaysReal) {
    std::mt19937 random(1);
    for (const unsigned alphabet : {2u, 4u, 256u}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{9000}, std::size_t{30000}}) {
            SCOPED_TRACE(std::to_string(alphabet) + " letters, " + std::to_string(size) + " bytes");
            Bytes old_content(size);
            for (auto& byte : old_content) byte = static_cast<std::uint8_t>(random() % alphabet);
            const SplitSuffixIndex split(old_content, 2);
            const SuffixIndex whole(old_content, 2);
            for (int probe = 0; probe < 300; ++probe) {
                Bytes needle;
                if (size > 0 && probe % 2 == 0) {
                    // A stretch of the old content around the cut, with one byte changed.
                    const std::size_t from = (size / 2 + random() % 20000) % size;
                    needle.assign(old_content.begin() + static_cast<std::ptrdiff_t>(from), old_content.end());
                    if (needle.size() > 30) needle[needle.size() / 2] ^= 1;
                } else {
                    needle.resize(1 + random() % 40);
                    for (auto& byte : needle) byte = static_cast<std::uint8_t>(random() % alphabet);
                }
                const SuffixMatch match = split.longest_match(0, needle);
                const SuffixMatch whole_match = whole.longest_match(needle);
                EXPECT_EQ(match.length, whole_match.length);
                // Of equally long matches, the same one as the whole index; not for a match of the
                // whole needle (the whole index takes the first it meets) nor for one of fewer
                // than three bytes (never an anchor).
                if (match.length >= 3 && match.length < static_cast<std::int64_t>(needle.size())) {
                    EXPECT_EQ(match.position, whole_match.position) << match.length << " of " << needle.size();
                }
                ASSERT_GE(match.position, 0);
                ASSERT_LE(static_cast<std::size_t>(match.position + match.length), old_content.size());
                ASSERT_TRUE(std::equal(needle.begin(), needle.begin() + match.length,
                                       old_content.begin() + match.position));
            }
        }
    }
}

// A match that starts in the first half and runs far past the cut: the first half holds only
// SPLIT_OVERLAP_BYTES of it, the answer has all of it.
TEST(SplitSuffixIndex, MatchRunsOnPastTheCut) {
    const Bytes old_content = test::random_bytes(40000, 2);
    const SplitSuffixIndex split(old_content, 1);
    const ByteView needle = ByteView(old_content).subspan(15000);
    const SuffixMatch match = split.longest_match(0, needle);
    EXPECT_EQ(match.position, 15000);
    EXPECT_EQ(match.length, 25000);
}

}  // namespace
}  // namespace pelk

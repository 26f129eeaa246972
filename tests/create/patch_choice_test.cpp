#include "create/patch_choice.h"

#include <gtest/gtest.h>

#include <limits>


namespace pelk {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(PatchChoice, NinetyPercentRule) {
    struct Case {
        std::uint64_t old_size, patch_size, new_size;
        bool used;
    };
    const Case cases[] = {
        {10, 899, 1000, true},
        {10, 900, 1000, false},  // 100 x 900 equals 90 x 1000, which is not below it
        {0, 1, 1000, false},     // nothing is patched from empty content
        {10, 0, 0, false},       // an empty new content is stored whole
        {10, 0, 1, true},
        // Products beyond 64 bits saturate instead of wrapping around.
        {10, kMax / 100 + 1, kMax, false},
        {10, kMax / 100, kMax, true},
        {10, 1000, kMax / 90 + 1, true},
        {10, kMax / 100 + 1, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.patch_size << " for " << c.new_size);
        EXPECT_EQ(patch_is_used(c.old_size, c.patch_size, c.new_size), c.used);
    }
}

TEST(PatchChoice, OldContentAboveTheEncoderRangeIsStoredWhole) {
    EXPECT_TRUE(patch_can_encode(0));
    EXPECT_TRUE(patch_can_encode(2147483646));
    EXPECT_FALSE(patch_can_encode(2147483647));
    EXPECT_FALSE(patch_can_encode(2147483648));
}

}  // namespace
}  // namespace pelk

/*
 * Pins the upper edge of checked_sum: a total that lands exactly on the 64-bit maximum is still a
 * value, and one more turns it into a too_large error carrying the message its caller passed.
 */
#include "common/checked_sum.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelk {
namespace {

TEST(CheckedSum, OverflowIsTheGivenError) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(checked_sum(max - 1, 1, "final target size overflow"), Result<std::uint64_t>(max));
    EXPECT_EQ(checked_sum(max - 5, 5, "target size overflow"), Result<std::uint64_t>(max));
    // Plain unsigned addition would wrap to 0 in both failing cases, which could pass for a real
    // size.
    EXPECT_EQ(checked_sum(max, 1, "final target size overflow"),
              Result<std::uint64_t>(fail(ErrorKind::too_large, "final target size overflow")));
    EXPECT_EQ(checked_sum(max - 5, 6, "target size overflow"),
              Result<std::uint64_t>(fail(ErrorKind::too_large, "target size overflow")));
}

}  // namespace
}  // namespace pelk

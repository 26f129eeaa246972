#include "create/bundle_limits.h"

#include <gtest/gtest.h>

namespace pelk {
namespace {

TEST(BundleLimits, CountLimitIsInclusive) {
    EXPECT_TRUE(check_delta_file_count(100000, 100000).has_value());
    EXPECT_EQ(check_delta_file_count(100001, 100000), Result<void>(fail("delta contains too many files")));
}

// apply reads a manifest of up to 8 MiB; create must not write a larger one.
TEST(BundleLimits, ManifestSizeLimitIsTheOneApplyReads) {
    EXPECT_TRUE(check_manifest_size(0).has_value());
    EXPECT_TRUE(check_manifest_size(8388608).has_value());
    EXPECT_EQ(check_manifest_size(8388609), Result<void>(fail("delta contains too many files")));
}

}  // namespace
}  // namespace pelk

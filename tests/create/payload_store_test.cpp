/*
 * Pins payload names: numbers are zero-padded to six digits and longer ones keep all their digits,
 * as 1000000 does.
 */
#include "create/payload_store.h"

#include <gtest/gtest.h>

namespace pelk {
namespace {

TEST(PayloadNames, SixDigitsAtLeast) {
    EXPECT_EQ(payload_file_name(0), "000000.bin");
    EXPECT_EQ(payload_file_name(42), "000042.bin");
    EXPECT_EQ(payload_file_name(999999), "999999.bin");
    EXPECT_EQ(payload_file_name(1000000), "1000000.bin");
    EXPECT_EQ(payload_entry_text(7), "payload/000007.bin");
}

}  // namespace
}  // namespace pelk

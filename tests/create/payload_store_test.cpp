/*
 * Checks that payload names are zero-padded numbers and that a number can be reserved first and
 * its file written after a later one.
 */
#include "create/payload_store.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tree/temp_tree.h"

namespace pelk {
namespace {

TEST(PayloadNames, SixDigitsAtLeast) {
    EXPECT_EQ(payload_file_name(0), "000000.bin");
    EXPECT_EQ(payload_file_name(42), "000042.bin");
    EXPECT_EQ(payload_file_name(999999), "999999.bin");
    // Six digits are a minimum width, not a cap, so names sort in number order as text only up to
    // 999999.
    EXPECT_EQ(payload_file_name(1000000), "1000000.bin");
    EXPECT_EQ(payload_entry_text(7), "payload/000007.bin");
}

// Numbers are taken in the manifest's order; each file may be written later, in any order.
TEST(PayloadStore, WritesEachPayloadUnderTheNumberTakenForIt) {
    pelk::testing::TempTree tree;
    PayloadStore payloads(tree.root());
    const std::uint64_t first = payloads.take_number();
    const auto second = payloads.write_next(as_bytes(std::string_view("second")));
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(*second, "payload/000001.bin");
    // Taking a number creates no file; number 0 stays a gap on disk until write() fills it, while
    // write_next has already moved on to 1.
    EXPECT_FALSE(tree.exists("000000.bin"));
    const auto written = payloads.write(first, as_bytes(std::string_view("first")));
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(*written, "payload/000000.bin");
    EXPECT_EQ(tree.read("000000.bin"), "first");
    EXPECT_EQ(tree.read("000001.bin"), "second");
    EXPECT_EQ(payloads.count(), 2u);
}

}  // namespace
}  // namespace pelk

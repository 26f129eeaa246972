/*
 * Checks the byte layout of patch offsets and control records against hand-written bytes, writing
 * and reading separately, so that matching mistakes in both directions cannot cancel out.
 */
#include "codec/bsdiff_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace pelk {
namespace {

using Eight = std::array<std::uint8_t, 8>;
// The largest magnitude that 63 bits hold. The lowest int64 value lies one further from zero and
// has no such form, so the cases stop at -kMax.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Sign and magnitude, little-endian: a negative number differs from its magnitude only in bit 63,
// where two's complement would have flipped every byte.
TEST(BsdiffFormat, OffsetsAreSignAndMagnitude) {
    // The sign is the top bit of the last byte: 0x01 there becomes 0x81 for the negative number.
    const struct {
        std::int64_t value;
        Eight bytes;
    } cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {-1, {1, 0, 0, 0, 0, 0, 0, 0x80}},
        {0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
        {-0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 0x81}},
        {kMax, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {-kMax, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Eight written{};
        bsdiff::write_offset(c.value, written.data());
        EXPECT_EQ(written, c.bytes);
        EXPECT_EQ(bsdiff::read_offset(c.bytes.data()), c.value);
    }
    // A negative zero, which no writer produces, reads as 0.
    const Eight negative_zero = {0, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(bsdiff::read_offset(negative_zero.data()), 0);
}

TEST(BsdiffFormat, RecordIsAddCopySeekInTurn) {
    // Three different values, one negative, so that swapped fields or a lost sign would show: -2
    // is stored as 2 with 0x80 in its eighth byte.
    const bsdiff::ControlRecord record{3, -2, kMax};
    std::array<std::uint8_t, bsdiff::RECORD_BYTES> written{};
    bsdiff::write_record(record, written.data());
    const std::array<std::uint8_t, bsdiff::RECORD_BYTES> expected = {
        3,    0,    0,    0,    0,    0,    0,    0,     //
        2,    0,    0,    0,    0,    0,    0,    0x80,  //
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
    };
    EXPECT_EQ(written, expected);
    EXPECT_EQ(bsdiff::read_record(expected.data()), record);
}

}  // namespace
}  // namespace pelk

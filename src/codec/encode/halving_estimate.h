// Whether a stretch of a patch block is worth compressing as two bzip2 blocks, judged from the
// byte statistics of its halves before either is compressed. A bzip2 block codes its bytes with
// tables built from their statistics; halves pay for a block header and tables of their own
// only where their statistics differ. The measure of that is the information that the halves'
// separate statistics save over the stretch's shared ones: for the bytes themselves (order 0),
// and for the bytes after each kind of byte (order 1, the contexts that the block sort groups).
// A run of zeros counts as its first zero alone: bzip2 codes the rest of it in next to nothing,
// so halves that differ only in how many zeros they hold save nothing by tables of their own.
// The saving is scaled to the stretch's coded size: the halves are taken to code at the rate of
// compressed bits to information bits that the whole stretch reaches. All arithmetic is in
// integers, so the choice, and the patch bytes, are the same on every platform.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace pelk {

// The byte counts of one stretch, overall and after each of 16 kinds of byte (the high four
// bits of the byte counted before; the first byte of a stretch follows a zero), a run of zeros
// counted as its first zero.
class StretchStatistics {
public:
    void add(ByteView bytes);
    void add(const StretchStatistics& other);

    // The stretch's information in 1/256 bits: its bytes coded by their overall frequencies
    // (order 0), or by their frequencies after each kind of byte (order 1).
    [[nodiscard]] std::int64_t order0_information() const;
    [[nodiscard]] std::int64_t order1_information() const;

private:
    static constexpr std::size_t CONTEXTS = 16;
    std::array<std::uint32_t, CONTEXTS * 256> counts_{};  // [context * 256 + byte]
    std::uint8_t previous_ = 0;
    bool after_zero_ = false;  // whether the byte before was a zero, whose run goes uncounted
};

// Whether a stretch that compresses to `stretch_bits` and whose halves have the statistics
// `first` and `second` may take fewer bits as two blocks: whether either estimated saving
// reaches its minimum (HALVING_MIN_ORDER0_SAVING, HALVING_MIN_ORDER1_SAVING: encoder_settings.h),
// which grows with the stretch's size above HALVING_FLAT_STRETCH_BITS.
[[nodiscard]] bool halving_may_pay(std::uint64_t stretch_bits, const StretchStatistics& first,
                                   const StretchStatistics& second);

// Whether the halves' estimated savings leave no real doubt: whether either reaches
// HALVING_SURE_SAVING_PERCENT of its minimum. Where a stretch and both of its halves are so
// sure to pay, its quarters are compressed at once, without the halves in between.
[[nodiscard]] bool halving_surely_pays(std::uint64_t stretch_bits, const StretchStatistics& first,
                                       const StretchStatistics& second);

// What `half` of a stretch that codes to `stretch_bits` may code to alone, before it is
// compressed: the stretch's bits in the proportion of the order-0 information of `half` to
// that of both halves (`other` the second); half the bits where neither holds any.
[[nodiscard]] std::uint64_t half_bits(std::uint64_t stretch_bits, const StretchStatistics& half,
                                      const StretchStatistics& other);

}  // namespace pelk

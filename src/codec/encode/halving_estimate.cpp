#include "codec/encode/halving_estimate.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/encode/encoder_settings.h"

namespace pelk {
namespace {

constexpr int LOG2_FRACTION_BITS = 16;
constexpr std::size_t LOG2_TABLE_SIZE = 4096;
constexpr int LOG2_TABLE_BITS = 12;

// log2(n) in 1/2^16 for 1 <= n < 2^32, to within one unit: the exponent, then each fraction
// bit from squaring the mantissa (held with 31 fraction bits, so that its square fits 64 bits).
constexpr std::uint32_t fixed_log2_exact(std::uint32_t n) {
    const int exponent = std::bit_width(n) - 1;
    std::uint64_t mantissa = std::uint64_t{n} << (31 - exponent);
    auto result = static_cast<std::uint32_t>(exponent) << LOG2_FRACTION_BITS;
    for (int bit = LOG2_FRACTION_BITS - 1; bit >= 0; --bit) {
        mantissa = (mantissa * mantissa) >> 31;
        if (mantissa >= (std::uint64_t{1} << 32)) {
            result |= std::uint32_t{1} << bit;
            mantissa >>= 1;
        }
    }
    return result;
}

constexpr std::array<std::uint32_t, LOG2_TABLE_SIZE> LOG2_TABLE = [] {
    std::array<std::uint32_t, LOG2_TABLE_SIZE> table{};
    for (std::uint32_t n = 1; n < LOG2_TABLE_SIZE; ++n) table[n] = fixed_log2_exact(n);
    return table;
}();

// log2(n) in 1/2^16 for n >= 1; above the table, from the leading 12 bits of n.
std::uint64_t fixed_log2(std::uint64_t n) {
    if (n < LOG2_TABLE_SIZE) return LOG2_TABLE[n];
    const int shift = std::bit_width(n) - LOG2_TABLE_BITS;
    return LOG2_TABLE[n >> shift] + (static_cast<std::uint64_t>(shift) << LOG2_FRACTION_BITS);
}

// n log2 n in 1/256 bits.
std::int64_t n_log2_n(std::uint64_t n) {
    return n == 0 ? 0 : static_cast<std::int64_t>((n * fixed_log2(n)) >> (LOG2_FRACTION_BITS - 8));
}

// The information of `total` events of the given counts: total log2 total - sum n log2 n, held
// at zero where the rounding of the logarithms would take it below.
template <typename Counts>
std::int64_t information(std::uint64_t total, const Counts& counts) {
    std::int64_t sum = n_log2_n(total);
    for (const std::uint64_t count : counts) sum -= n_log2_n(count);
    return std::max<std::int64_t>(sum, 0);
}

// What halves of the information `first` and `second` save of a stretch of `whole` that codes to
// `stretch_bits`, at the stretch's rate of coded bits to information bits.
std::int64_t estimated_saving(std::uint64_t stretch_bits, std::int64_t whole, std::int64_t first,
                              std::int64_t second) {
    if (whole <= 0) return 0;
    const std::int64_t saved = std::max<std::int64_t>(whole - first - second, 0);
    return static_cast<std::int64_t>(stretch_bits) * saved / whole;
}

}  // namespace

void StretchStatistics::add(ByteView bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (after_zero_) {
            // A zero after a zero is not counted: bzip2's run-length stages code a run of zeros
            // in next to nothing, so only the run's first zero stands for it. Difference blocks
            // are mostly such runs, skipped eight bytes at a time.
            while (bytes.size() - at >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes.data() + at, sizeof word);
                if (word != 0) break;
                at += 8;
            }
            while (at < bytes.size() && bytes[at] == 0) ++at;
            if (at == bytes.size()) break;
        }
        const std::uint8_t byte = bytes[at++];
        ++counts_[(previous_ >> 4) * 256 + byte];
        previous_ = byte;
        after_zero_ = byte == 0;
    }
}

void StretchStatistics::add(const StretchStatistics& other) {
    for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
}

std::int64_t StretchStatistics::order0_information() const {
    std::array<std::uint64_t, 256> bytes{};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        bytes[i % 256] += counts_[i];
        total += counts_[i];
    }
    return information(total, bytes);
}

std::int64_t StretchStatistics::order1_information() const {
    std::int64_t sum = 0;
    for (std::size_t context = 0; context < CONTEXTS; ++context) {
        const auto* first = counts_.data() + context * 256;
        std::array<std::uint64_t, 256> bytes{};
        std::uint64_t total = 0;
        for (std::size_t byte = 0; byte < 256; ++byte) {
            bytes[byte] = first[byte];
            total += first[byte];
        }
        sum += information(total, bytes);
    }
    return sum;
}

namespace {

// The two estimated savings of halves `first` and `second` of a stretch that codes to
// `stretch_bits`, each less its minimum, times `percent` / 100 of that minimum: non-negative
// where the saving reaches that share of its minimum.
struct Margins {
    std::int64_t order0;
    std::int64_t order1;
};

Margins margins(std::uint64_t stretch_bits, const StretchStatistics& first, const StretchStatistics& second,
                std::int64_t percent) {
    StretchStatistics whole = first;
    whole.add(second);
    const std::uint64_t excess = stretch_bits - std::min(stretch_bits, HALVING_FLAT_STRETCH_BITS);
    const auto growth = static_cast<std::int64_t>(excess * HALVING_MIN_SAVING_GROWTH / 1024);
    const std::int64_t order0 = estimated_saving(stretch_bits, whole.order0_information(),
                                                 first.order0_information(), second.order0_information());
    const std::int64_t order1 = estimated_saving(stretch_bits, whole.order1_information(),
                                                 first.order1_information(), second.order1_information());
    return {100 * order0 - percent * (HALVING_MIN_ORDER0_SAVING + growth),
            100 * order1 - percent * (HALVING_MIN_ORDER1_SAVING + growth)};
}

bool reaches(std::uint64_t stretch_bits, const StretchStatistics& first, const StretchStatistics& second,
             std::int64_t percent) {
    const Margins m = margins(stretch_bits, first, second, percent);
    return m.order0 >= 0 || m.order1 >= 0;
}

}  // namespace

bool halving_may_pay(std::uint64_t stretch_bits, const StretchStatistics& first, const StretchStatistics& second) {
    return reaches(stretch_bits, first, second, 100);
}

bool halving_surely_pays(std::uint64_t stretch_bits, const StretchStatistics& first,
                         const StretchStatistics& second) {
    return reaches(stretch_bits, first, second, HALVING_SURE_SAVING_PERCENT);
}

std::uint64_t half_bits(std::uint64_t stretch_bits, const StretchStatistics& half, const StretchStatistics& other) {
    auto share = static_cast<std::uint64_t>(half.order0_information());
    auto total = share + static_cast<std::uint64_t>(other.order0_information());
    if (total == 0) return stretch_bits / 2;
    // A block's bits stay far below 2^32, so with the shares below 2^31 the product fits.
    while (total >= (std::uint64_t{1} << 31)) {
        share >>= 1;
        total >>= 1;
    }
    return stretch_bits * share / std::max<std::uint64_t>(total, 1);
}

}  // namespace pelk

#include "codec/encode/suffix_index.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "codec/encode/common_prefix.h"
#include "codec/encode/encoder_settings.h"
#include "codec/encode/suffix_sort.h"
#include "common/worker_pool.h"

namespace pelk {
namespace {

// Enough groups that a typical group holds about 16 suffixes, within 2^16 .. 2^23 groups: the
// table stays below an eighth of the suffix array's size for large contents.
unsigned group_bits_for(std::size_t size) {
    const auto width = static_cast<unsigned>(std::bit_width(size));
    return std::clamp(width > 4 ? width - 4 : 0u, 16u, 23u);
}

std::uint32_t leading_bytes(const std::uint8_t* bytes, std::size_t available) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 3; ++i) value = (value << 8) | (i < available ? bytes[i] : 0u);
    return value;
}

// Turns counts per key into start positions in the suffix order; slot 0 holds the empty suffix.
void counts_to_starts(std::vector<std::uint32_t>& table) {
    std::uint32_t start = 1;
    for (auto& entry : table) {
        const std::uint32_t count = entry;
        entry = start;
        start += count;
    }
}

}  // namespace

SuffixIndex::SuffixIndex(ByteView old_content, WorkerPool& pool)
    : old_(old_content),
      order_size_(old_content.size() + 1),
      order_(std::make_unique_for_overwrite<std::int32_t[]>(order_size_)),
      group_bits_(group_bits_for(old_content.size())) {
    const auto size = static_cast<std::int32_t>(old_content.size());
    order_[0] = size;
    // The sort hands its parallel part to the same pool; a worker that took the count joins the
    // sort once the count is done.
    run_on_workers(pool, 2, [&](std::size_t task) {
        if (task == 0) sort_suffixes(old_content, order_.get() + 1, pool);
        if (task == 1) count_groups();
    });
}

std::uint64_t SuffixIndex::memory_bytes(std::uint64_t old_size) {
    const std::uint64_t groups = (std::uint64_t{1} << group_bits_for(static_cast<std::size_t>(old_size))) + 1;
    return (old_size + 1 + groups + (std::uint64_t{1} << 16) + 256) * 4;
}

std::uint32_t SuffixIndex::group_of(const std::uint8_t* bytes, std::size_t available) const {
    return leading_bytes(bytes, available) >> (24 - group_bits_);
}

void SuffixIndex::count_groups() {
    group_start_.assign((std::size_t{1} << group_bits_) + 1, 0);
    pair_position_.assign(std::size_t{1} << 16, -1);
    byte_position_.assign(256, -1);
    const std::uint8_t* bytes = old_.data();
    const std::size_t size = old_.size();
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint32_t leading = leading_bytes(bytes + i, size - i);
        ++group_start_[leading >> (24 - group_bits_)];
        if (i + 1 < size) pair_position_[leading >> 8] = static_cast<std::int32_t>(i);
        byte_position_[bytes[i]] = static_cast<std::int32_t>(i);
    }
    counts_to_starts(group_start_);
}

// Length of the common prefix of old[position..] and needle, knowing the first `skip` bytes agree.
std::int64_t SuffixIndex::common_prefix(std::int64_t position, ByteView needle, std::int64_t skip) const {
    const std::int64_t limit =
        std::min(static_cast<std::int64_t>(old_.size()) - position, static_cast<std::int64_t>(needle.size()));
    return static_cast<std::int64_t>(common_prefix_length(old_.data() + position, needle.data(),
                                                          static_cast<std::size_t>(limit),
                                                          static_cast<std::size_t>(skip)));
}

// Binary search for the needle's place among the suffixes order_[low + 1 .. high - 1]; the
// bounds themselves are never read. Every suffix between two probed suffixes shares at least the
// smaller of their common prefixes with the needle, so each probe compares only from there on.
// The longest match is next to the needle's place, at one of the two final bounds.
SuffixIndex::Found SuffixIndex::search(std::int64_t low, std::int64_t high, ByteView needle) const {
    const auto needle_size = static_cast<std::int64_t>(needle.size());
    const auto old_size = static_cast<std::int64_t>(old_.size());
    std::int64_t low_common = 0;
    std::int64_t high_common = 0;
    const std::int64_t first = low + 1;
    const std::int64_t last = high - 1;
    bool neighbours_fetched = false;
    while (high - low > 1) {
        // The last few probes and the neighbours that longest_match_near compares lie close
        // together: their old bytes are fetched at once.
        if (!neighbours_fetched && high - low <= NARROWED_RANKS) {
            neighbours_fetched = true;
            for (std::int64_t rank = std::max(first, low - NARROWED_NEIGHBOURS);
                 rank <= std::min(last, high + NARROWED_NEIGHBOURS); ++rank)
                __builtin_prefetch(old_.data() + order_[static_cast<std::size_t>(rank)]);
        }
        const std::int64_t middle = low + (high - low) / 2;
        const std::int64_t skip = std::min(low_common, high_common);
        // The next probe is the middle of one of the two halves: the old bytes of both are fetched
        // while this one waits, and the places in the order of the four after them.
        const std::int64_t lower_next = low + (middle - low) / 2;
        const std::int64_t upper_next = middle + (high - middle) / 2;
        // A half without a probe (its middle is its lower bound) fetches for the rank above
        // instead, which lies within (low, high). The old bytes are fetched from where the next
        // comparison starts or before; an address that is only fetched may lie past the content.
        const std::int32_t* order = order_.get();
        const std::int64_t probed = low + 1;
        const auto old_address = reinterpret_cast<std::uintptr_t>(old_.data()) + static_cast<std::uintptr_t>(skip);
        const auto fetch_old = [&](std::int64_t rank) {
            __builtin_prefetch(reinterpret_cast<const void*>(old_address + static_cast<std::uintptr_t>(order[rank])));
        };
        __builtin_prefetch(order + std::max(low + (lower_next - low) / 2, probed));
        __builtin_prefetch(order + (lower_next + (middle - lower_next) / 2));
        __builtin_prefetch(order + (middle + (upper_next - middle) / 2));
        __builtin_prefetch(order + (upper_next + (high - upper_next) / 2));
        fetch_old(std::max(lower_next, probed));
        fetch_old(upper_next);
        const std::int64_t position = order_[static_cast<std::size_t>(middle)];
        const std::int64_t common = common_prefix(position, needle, skip);
        if (common == needle_size) return {middle, common};
        const bool suffix_is_smaller =
            position + common == old_size || old_[static_cast<std::size_t>(position + common)] < needle[common];
        if (suffix_is_smaller) {
            low = middle;
            low_common = common;
        } else {
            high = middle;
            high_common = common;
        }
    }
    const bool low_probed = low >= first;
    const bool high_probed = high <= last;
    if (low_probed && (!high_probed || low_common > high_common)) return {low, low_common};
    if (high_probed) return {high, high_common};
    return {-1, 0};
}

SuffixMatch SuffixIndex::match_of(Found found) const {
    if (found.rank < 0) return {static_cast<std::int64_t>(old_.size()), 0};
    return {order_[static_cast<std::size_t>(found.rank)], found.length};
}

// Every suffix that shares three bytes with the needle is in the needle's group, so the group
// alone is searched; a needle shorter than three bytes is searched among all suffixes. Nothing
// (rank -1) when the group holds no match of three bytes.
SuffixIndex::Found SuffixIndex::find(ByteView needle) const {
    if (needle.size() < 3) return search(-1, static_cast<std::int64_t>(order_size_), needle);
    const std::uint32_t group = group_of(needle.data(), needle.size());
    if (group_start_[group] < group_start_[group + 1]) {
        const Found found = search(std::int64_t{group_start_[group]} - 1, group_start_[group + 1], needle);
        if (found.length >= 3) return found;
    }
    return {-1, 0};
}

// When the needle's group holds no match of three bytes, the pair and byte tables tell its length.
SuffixMatch SuffixIndex::longest_match(ByteView needle) const {
    const Found found = find(needle);
    if (found.length >= 3 || needle.size() < 3) return match_of(found);
    return short_match(needle);
}

// The longest match of a needle of three bytes or more that no suffix shares three bytes with.
SuffixMatch SuffixIndex::short_match(ByteView needle) const {
    if (const std::int32_t at = pair_position_[(std::uint32_t{needle[0]} << 8) | needle[1]]; at >= 0) return {at, 2};
    if (const std::int32_t at = byte_position_[needle[0]]; at >= 0) return {at, 1};
    return {static_cast<std::int64_t>(old_.size()), 0};
}

// The suffixes that begin with the found match form one stretch of the sorted order around it,
// so the neighbours on either side are looked at until one begins otherwise. Of two equally
// near the lower position is kept, so the answer depends on the contents and `near` alone.
SuffixMatch SuffixIndex::nearest_equal(Found found, ByteView needle, std::int64_t near) const {
    SuffixMatch best = match_of(found);
    if (found.length > NEAR_MATCH_MAX_BYTES) return best;
    const ByteView wanted = needle.first(static_cast<std::size_t>(found.length));
    const auto distance = [near](std::int64_t position) { return position > near ? position - near : near - position; };
    // A match of three bytes or more lies in the needle's group, so the walk ends at its bounds.
    const std::uint32_t group = group_of(needle.data(), needle.size());
    const std::int64_t group_begin = group_start_[group];
    const std::int64_t group_end = group_start_[group + 1];
    for (const std::int64_t step : {std::int64_t{-1}, std::int64_t{1}}) {
        const std::int64_t end = step < 0 ? std::max(found.rank - NEAR_MATCH_NEIGHBOURS, group_begin) - 1
                                          : std::min(found.rank + NEAR_MATCH_NEIGHBOURS, group_end - 1) + 1;
        // The neighbours' old bytes are fetched NEAR_MATCH_PREFETCH ahead of the comparisons.
        const auto fetch = [&](std::int64_t rank) {
            if ((rank - end) * step < 0)
                __builtin_prefetch(old_.data() + order_[static_cast<std::size_t>(rank)]);
        };
        for (std::int64_t ahead = 1; ahead <= NEAR_MATCH_PREFETCH; ++ahead) fetch(found.rank + ahead * step);
        for (std::int64_t rank = found.rank + step; rank != end; rank += step) {
            fetch(rank + NEAR_MATCH_PREFETCH * step);
            const std::int64_t position = order_[static_cast<std::size_t>(rank)];
            if (common_prefix(position, wanted, 0) < found.length) break;
            if (distance(position) < distance(best.position) ||
                (distance(position) == distance(best.position) && position < best.position))
                best.position = position;
        }
    }
    return best;
}

SuffixMatch SuffixIndex::longest_match_near(ByteView needle, std::int64_t near) const {
    const Found found = find(needle);
    if (found.length >= 3) return nearest_equal(found, needle, near);
    if (needle.size() < 3) return match_of(found);
    return short_match(needle);
}

}  // namespace pelk

#include "codec/split_suffix_index.h"

#include <algorithm>

#include "codec/common_prefix.h"
#include "common/worker_pool.h"

namespace pelk {

SplitSuffixIndex::SplitSuffixIndex(ByteView old_content, unsigned workers)
    : old_(old_content), cut_(old_content.size() / 2) {
    const std::size_t first_end = std::min<std::size_t>(old_content.size(), cut_ + SPLIT_OVERLAP_BYTES);
    run_on_workers(2, workers, [&](std::size_t half) {
        if (half == 0) first_.emplace(old_content.first(first_end), workers);
        if (half == 1) second_.emplace(old_content.subspan(cut_), workers);
    });
}

SuffixMatch SplitSuffixIndex::longest_match(std::uint64_t /*new_position*/, ByteView needle) const {
    SuffixMatch first = first_->longest_match(needle);
    SuffixMatch second = second_->longest_match(needle);
    second.position += static_cast<std::int64_t>(cut_);
    if (first.length > 0) {
        const auto position = static_cast<std::size_t>(first.position);
        const std::size_t limit = std::min(old_.size() - position, needle.size());
        first.length = static_cast<std::int64_t>(common_prefix_length(
            old_.data() + position, needle.data(), limit, static_cast<std::size_t>(first.length)));
    }
    if (first.length != second.length) return first.length > second.length ? first : second;
    return next_in_order(first, second, needle);
}

// Of two equally long matches, the one a single index of the whole old content would give (for
// three bytes or more; shorter matches never become anchors): the suffix right after the needle
// in sorted order, else the one right before it. That choice
// matters: the suffix nearest the needle tends to differ from it by the smallest byte values,
// which compress best, so the halves must not lose it.
SuffixMatch SplitSuffixIndex::next_in_order(SuffixMatch a, SuffixMatch b, ByteView needle) const {
    const auto length = static_cast<std::size_t>(a.length);
    if (length == needle.size()) return a;
    const auto after_needle = [&](const SuffixMatch& m) {
        const auto at = static_cast<std::size_t>(m.position) + length;
        return at < old_.size() && old_[at] > needle[length];
    };
    const bool a_after = after_needle(a);
    if (a_after != after_needle(b)) return a_after ? a : b;
    // Both on the same side: the nearer is the smaller suffix after the needle, the greater
    // one before it.
    const bool a_smaller = suffix_less(static_cast<std::size_t>(a.position) + length,
                                       static_cast<std::size_t>(b.position) + length);
    return a_after == a_smaller ? a : b;
}

// Whether old[x..] sorts before old[y..] (x != y).
bool SplitSuffixIndex::suffix_less(std::size_t x, std::size_t y) const {
    const std::size_t limit = old_.size() - std::max(x, y);
    const std::size_t common = common_prefix_length(old_.data() + x, old_.data() + y, limit);
    if (common == limit) return x > y;  // the suffix that ends first is the smaller
    return old_[x + common] < old_[y + common];
}

}  // namespace pelk

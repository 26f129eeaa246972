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
    return first.length >= second.length ? first : second;
}

}  // namespace pelk

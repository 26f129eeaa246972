// The whole old content's index for large contents: two suffix indexes over the two halves of
// the old content (the first reaching a little past the cut), built at once. libdivsufsort sorts
// on one thread, and for a large file that sort is the longest step of encoding; two halves sort
// in little more than half the time on two processors. A lookup asks both halves and extends the
// longer answer past the cut as far as the whole old content agrees.
#pragma once

#include <cstdint>
#include <optional>

#include "codec/match_source.h"
#include "codec/suffix_index.h"
#include "common/bytes.h"

namespace pelk {

// Old content from this size on is sorted in halves; below it the one sort is short anyway, and
// the halves would only double the lookups.
inline constexpr std::uint64_t SPLIT_SORT_MIN_BYTES = std::uint64_t{32} << 20;

// How far the first half reaches past the cut, so that a match starting just before the cut is
// seen at this length at least.
inline constexpr std::uint64_t SPLIT_OVERLAP_BYTES = 4096;

class SplitSuffixIndex : public MatchSource {
public:
    // The old content must outlive the index and hold at most MAX_PATCH_OLD_BYTES bytes.
    SplitSuffixIndex(ByteView old_content, unsigned workers);

    // The longer of the two halves' longest matches (the first half's when they tie), extended
    // past the cut.
    [[nodiscard]] SuffixMatch longest_match(std::uint64_t new_position, ByteView needle) const override;

private:
    ByteView old_;
    std::size_t cut_;
    std::optional<SuffixIndex> first_;
    std::optional<SuffixIndex> second_;
};

}  // namespace pelk

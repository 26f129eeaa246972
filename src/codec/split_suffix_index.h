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

// Old content from this size on may be sorted in halves; below it the one sort is short anyway,
// and the halves would only double the lookups. (esbuild's 10 MB executable, 0.24.0 -> 0.24.2,
// encodes in 9 to 17% less wall time in halves on two processors.)
inline constexpr std::uint64_t SPLIT_SORT_MIN_BYTES = std::uint64_t{8} << 20;

// How far the first half reaches past the cut, so that a match starting just before the cut is
// seen at this length at least.
inline constexpr std::uint64_t SPLIT_OVERLAP_BYTES = 4096;

class SplitSuffixIndex : public MatchSource {
public:
    // The old content must outlive the index and hold at most MAX_PATCH_OLD_BYTES bytes.
    SplitSuffixIndex(ByteView old_content, unsigned workers);

    // The longer of the two halves' longest matches, extended past the cut; of two equally long
    // ones of three bytes or more, the one the whole content's index would choose, so that
    // splitting leaves the patch as it was.
    [[nodiscard]] SuffixMatch longest_match(std::uint64_t new_position, ByteView needle) const override;

private:
    [[nodiscard]] SuffixMatch next_in_order(SuffixMatch a, SuffixMatch b, ByteView needle) const;
    [[nodiscard]] bool suffix_less(std::size_t x, std::size_t y) const;

    ByteView old_;
    std::size_t cut_;
    std::optional<SuffixIndex> first_;
    std::optional<SuffixIndex> second_;
};

}  // namespace pelk

/*
 * Answers match queries from two sources: a position inside an identical run gets that run's
 * alignment, and any other goes to a suffix index over the old bytes left outside the runs. Those
 * bytes are copied gap after gap into one buffer, so a match found there is translated back to an
 * old position through the gap table.
 */
#include "codec/encode/run_index.h"

#include <algorithm>
#include <utility>

#include "codec/encode/common_prefix.h"

namespace pelk {
namespace {

Bytes copy_gaps(ByteView old_content, const std::vector<OldGap>& gaps) {
    Bytes bytes(gaps.empty() ? 0 : static_cast<std::size_t>(gaps.back().offset + gaps.back().length));
    for (const OldGap& gap : gaps)
        std::copy_n(old_content.begin() + static_cast<std::ptrdiff_t>(gap.old_begin), gap.length,
                    bytes.begin() + static_cast<std::ptrdiff_t>(gap.offset));
    return bytes;
}

}  // namespace

std::vector<OldGap> old_gaps(std::uint64_t old_size, const std::vector<IdenticalRun>& runs) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
    // A run no longer than both margins together would leave an empty or inverted stretch, so it
    // covers nothing by itself.
    for (const IdenticalRun& run : runs)
        if (run.length > 2 * GAP_MARGIN_BYTES)
            covered.emplace_back(run.old_begin + GAP_MARGIN_BYTES, run.old_begin + run.length - GAP_MARGIN_BYTES);
    std::sort(covered.begin(), covered.end());
    std::vector<OldGap> gaps;
    std::uint64_t offset = 0;
    const auto add = [&](std::uint64_t begin, std::uint64_t end) {
        gaps.push_back({offset, begin, end - begin});
        offset += end - begin;
    };
    std::uint64_t free_from = 0;
    for (const auto& [begin, end] : covered) {
        if (begin > free_from) add(free_from, begin);
        // The maximum keeps the end from moving back where stretches overlap or nest: after [10,
        // 50), the stretch [20, 30) leaves free_from at 50.
        free_from = std::max(free_from, end);
    }
    if (free_from < old_size) add(free_from, old_size);
    return gaps;
}

// Members initialize in declaration order, which must stay as it is: the gaps are read from runs_,
// the bytes from gaps_, and the index is built over gap_bytes_.
RunIndex::RunIndex(ByteView old_content, std::vector<IdenticalRun> runs, WorkerPool& pool)
    : old_(old_content),
      runs_(std::move(runs)),
      gaps_(old_gaps(old_content.size(), runs_)),
      gap_bytes_(copy_gaps(old_content, gaps_)),
      gap_index_(gap_bytes_, pool) {}

SuffixMatch RunIndex::longest_match(std::uint64_t new_position, ByteView needle) const {
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), new_position,
                                        [](std::uint64_t at, const IdenticalRun& run) { return at < run.new_begin; });
    if (after != runs_.begin()) {
        const IdenticalRun& run = *(after - 1);
        if (new_position < run.new_begin + run.length) {
            const std::uint64_t into = new_position - run.new_begin;
            return {static_cast<std::int64_t>(run.old_begin + into),
                    static_cast<std::int64_t>(std::min<std::uint64_t>(run.length - into, needle.size()))};
        }
    }
    return match_in_gaps(needle);
}

// The gap index knows its bytes only as far as the gap holding the match goes; the whole old
// content may agree further.
SuffixMatch RunIndex::match_in_gaps(ByteView needle) const {
    const SuffixMatch match = gap_index_.longest_match(needle);
    // Without a match there is no gap to look up, and with an empty gap table the step back below
    // would leave its bounds.
    if (match.length == 0) return {0, 0};
    const auto position = static_cast<std::uint64_t>(match.position);
    const OldGap& gap = *(std::upper_bound(gaps_.begin(), gaps_.end(), position,
                                           [](std::uint64_t at, const OldGap& g) { return at < g.offset; }) -
                          1);
    const std::uint64_t into = position - gap.offset;
    const std::uint64_t old_position = gap.old_begin + into;
    // Neighbouring gaps touch in the buffer but not in the old content, so only the part inside
    // this gap counts as known: a match of 12 starting 5 into a gap of 10 gives 5.
    const std::uint64_t known = std::min<std::uint64_t>(static_cast<std::uint64_t>(match.length), gap.length - into);
    const std::size_t limit = std::min<std::size_t>(old_.size() - old_position, needle.size());
    const std::size_t length = common_prefix_length(old_.data() + old_position, needle.data(), limit, known);
    return {static_cast<std::int64_t>(old_position), static_cast<std::int64_t>(length)};
}

}  // namespace pelk

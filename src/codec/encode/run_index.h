// The fast path's match source for new content that is mostly the old content unchanged: the
// identical runs answer for the new bytes they cover, and a suffix index over only the old bytes
// that no run covers (with a margin around each such gap) answers for the rest. Sorting the gaps
// instead of the whole old content is what makes near-identical files cheap.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encode/encoder_settings.h"
#include "codec/encode/identical_runs.h"
#include "codec/encode/match_source.h"
#include "codec/encode/suffix_index.h"
#include "common/bytes.h"
#include "common/worker_pool.h"

namespace pelk {

// A stretch of the old content that the gap index holds, at `offset` among the indexed bytes.
struct OldGap {
    std::uint64_t offset = 0;
    std::uint64_t old_begin = 0;
    std::uint64_t length = 0;
};

// The old stretches that no run covers once each run gives up GAP_MARGIN_BYTES at either end, in
// increasing order and laid end to end from offset 0.
[[nodiscard]] std::vector<OldGap> old_gaps(std::uint64_t old_size, const std::vector<IdenticalRun>& runs);

class RunIndex : public MatchSource {
public:
    // `runs` as find_identical_runs returns them for these contents; the old content must outlive
    // the index.
    RunIndex(ByteView old_content, std::vector<IdenticalRun> runs, WorkerPool& pool);

    // Inside a run: the run's own alignment up to its end. Elsewhere: the longest match among the
    // indexed gap bytes, extended as far as the whole old content agrees.
    [[nodiscard]] SuffixMatch longest_match(std::uint64_t new_position, ByteView needle) const override;

    // How many old bytes the gap index holds.
    [[nodiscard]] std::uint64_t indexed_bytes() const { return gap_bytes_.size(); }

private:
    [[nodiscard]] SuffixMatch match_in_gaps(ByteView needle) const;

    ByteView old_;
    std::vector<IdenticalRun> runs_;
    std::vector<OldGap> gaps_;
    Bytes gap_bytes_;
    SuffixIndex gap_index_;
};

}  // namespace pelk

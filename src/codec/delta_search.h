// The bsdiff-4 search of one piece of new content against the whole old content: it walks the
// new bytes, asks a match source for the longest match at each position, and turns every new
// anchor into one control record.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/match_source.h"
#include "common/bytes.h"

namespace pelk {

// Matches of this many bytes or fewer never become anchors; the search resumes after them, and it
// stops this many bytes before the end of the new content.
inline constexpr std::int64_t SMALL_MATCH_BYTES = 12;
// A candidate becomes an anchor when it is longer by more than this than what the current
// alignment already matches over the same span.
inline constexpr std::int64_t MISMATCH_ALLOWANCE = 8;
// A rejected candidate longer than this is passed by a binary search over its length.
inline constexpr std::int64_t LONG_MATCH_BYTES = 256;

// Records that rebuild `new_piece` starting from old position 0; the piece begins at
// `piece_offset` in the new content that `matches` was made for. An empty piece gives no record;
// otherwise the last record covers the end of the piece and leaves the old position where it is.
[[nodiscard]] std::vector<bsdiff::ControlRecord> search_records(const MatchSource& matches, ByteView old_content,
                                                                ByteView new_piece, std::uint64_t piece_offset = 0);

}  // namespace pelk

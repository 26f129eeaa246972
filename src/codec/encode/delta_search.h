// The bsdiff-4 search of one piece of new content against the whole old content: it walks the
// new bytes, asks a match source for the longest match at each position, and turns every new
// anchor into one control record. Its settings are in encoder_settings.h.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/encode/encoder_settings.h"
#include "codec/encode/match_source.h"
#include "common/bytes.h"

namespace pelk {

// A search's state right after it takes an anchor. Two searches of the same piece that reach
// the same state emit the same records from there on; a search keeps its states after its first
// KEPT_ANCHOR_STATES anchors.
struct AnchorState {
    std::int64_t scan = 0;           // where the scan resumes
    std::int64_t last_scan = 0;      // where the anchor's alignment starts in the piece
    std::int64_t last_position = 0;  // and in the old content

    friend bool operator==(const AnchorState&, const AnchorState&) = default;
};

// The records of one piece, from the old position `start_position` on.
struct PieceRecords {
    std::vector<bsdiff::ControlRecord> records;
    std::int64_t start_position = 0;
    // The old position that the final alignment gives the byte after the piece, kept within
    // [0, old size]: where a search of the next piece can start.
    std::int64_t next_position = 0;
    std::vector<AnchorState> early_states;  // after each of the first KEPT_ANCHOR_STATES anchors
    // When set, the records go on with those of the search converged with, from this index.
    std::optional<std::size_t> continues_at;
};

// Records that rebuild `new_piece` starting from old position `start_position` (at most the
// old size); the piece begins at `piece_offset` in the new content that `matches` was made for.
// An empty piece gives no record; otherwise the last record covers the end of the piece and
// leaves the old position where it is. With `converge_with`, a search of the same piece from
// another start, the search stops once it meets one of that search's early states, since it
// would find that search's remaining records; `continues_at` then says where they begin.
[[nodiscard]] PieceRecords search_piece(const MatchSource& matches, ByteView old_content, ByteView new_piece,
                                        std::uint64_t piece_offset, std::int64_t start_position,
                                        const PieceRecords* converge_with);

// search_piece from old position 0, its records alone.
[[nodiscard]] std::vector<bsdiff::ControlRecord> search_records(const MatchSource& matches, ByteView old_content,
                                                                ByteView new_piece, std::uint64_t piece_offset = 0);

}  // namespace pelk

// The search layout: the new content is cut into consecutive chunks (one when it is no longer
// than a chunk), each searched on its own against the whole old content on the worker pool,
// once from old position 0 and once from where the previous chunk's search left its alignment
// (so an alignment that no long match restarts, such as a table whose addresses all moved, runs
// on across the border). The lower-priced of the two is kept. Each chunk's last record seeks to
// where the next chunk's records start, and joins the next chunk's first record when the
// alignment simply runs on. The joined records therefore depend only on the two contents, never
// on the workers.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/encode/delta_search.h"
#include "codec/encode/match_source.h"
#include "common/bytes.h"
#include "common/worker_pool.h"

namespace pelk {

// Every chunk's searches, before the choice between them; they need the match source no more.
struct ChunkSearches {
    std::vector<PieceRecords> from_start;  // each chunk from old position 0
    std::vector<PieceRecords> carried;     // each chunk from the alignment carried in (none for some)
};

// The searches of the new content's chunks on the worker pool. A content of at most one chunk
// is one chunk; an empty one has none.
[[nodiscard]] ChunkSearches search_chunks(const MatchSource& matches, ByteView old_content, ByteView new_content,
                                          WorkerPool& pool);

// The records of the whole new content: for each chunk the lower-priced search, merged by the
// prices that compress best (record_merge.h), on the worker pool; then joined in chunk order.
[[nodiscard]] std::vector<bsdiff::ControlRecord> join_chunks(ChunkSearches searches, ByteView old_content,
                                                             ByteView new_content, WorkerPool& pool);

}  // namespace pelk

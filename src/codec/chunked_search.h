// The search layout: new content of up to one chunk is searched in one piece; longer content is
// cut into consecutive chunks, each searched on its own against the whole old content on the
// worker pool, once from old position 0 and once from where the previous chunk's search left its
// alignment (so an alignment that no long match restarts, such as a table whose addresses all
// moved, runs on across the border). The lower-priced of the two is kept, in chunk order. Each
// chunk's last record seeks to where the next chunk's records start, and joins the next chunk's
// first record when the alignment simply runs on. The joined records therefore depend only on
// the two contents, never on the workers.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/bsdiff_format.h"
#include "codec/delta_search.h"
#include "codec/match_source.h"
#include "common/bytes.h"

namespace pelk {

[[nodiscard]] std::vector<bsdiff::ControlRecord> search_in_chunks(const MatchSource& matches, ByteView old_content,
                                                                  ByteView new_content, unsigned workers);

}  // namespace pelk

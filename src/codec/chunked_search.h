// The search layout: new content of up to one chunk is searched in one piece; longer content is
// cut into consecutive chunks, each searched on its own against the whole old content on the
// worker pool and closed by a record that returns the old position to 0. The joined records
// therefore depend only on the two contents, never on the workers.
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

// The encoder's choice of index, open to its tests so that both paths can be checked on any
// contents.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codec/encode/encoder_settings.h"
#include "codec/encode/identical_runs.h"
#include "common/bytes.h"
#include "common/result.h"
#include "common/worker_pool.h"

namespace pelk {

enum class OldIndex {
    whole,  // a suffix index over the whole old content
    runs,   // identical runs, and a suffix index over the old bytes they leave out
};

// The runs path when the old bytes it must still index are at most RUNS_INDEX_MAX_GAP_PERCENT
// of the old content.
[[nodiscard]] OldIndex choose_old_index(std::uint64_t old_size, const std::vector<IdenticalRun>& runs);

// encode_patch with the index given, or chosen by choose_old_index when `index` is empty.
[[nodiscard]] Result<Bytes> encode_patch_with(ByteView old_content, ByteView new_content, WorkerPool& pool,
                                              std::optional<OldIndex> index);

}  // namespace pelk

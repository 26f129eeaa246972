// The encoder's choice of index, open to its tests so that both paths can be checked on any
// contents.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codec/identical_runs.h"
#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

enum class OldIndex {
    whole,   // a suffix index over the whole old content
    halves,  // the whole old content in two halves sorted at once (split_suffix_index.h)
    runs,    // identical runs, and a suffix index over the old bytes they leave out
};

// The runs path is taken when the old bytes it must still index are at most this share of the
// old content (in percent): beyond it the sort saved is small, and a search that cannot see the
// old bytes under the runs finds worse matches.
inline constexpr std::uint64_t RUNS_INDEX_MAX_GAP_PERCENT = 10;

// Otherwise the whole old content is indexed, in halves from SPLIT_SORT_MIN_BYTES on when the
// runs cover at least this share of the new content (in percent). Halves save half the sort's
// wall time but double every lookup, and lookups are many where new bytes lie outside the runs:
// on two processors deno 2.9.5 -> 2.9.6 (runs cover 76%) and esbuild 0.24.0 -> 0.24.2 (72%)
// encode in less time in halves, biome 2.5.14 -> 2.5.15 (55%) in 13% more.
inline constexpr std::uint64_t HALVES_MIN_RUN_PERCENT = 67;

[[nodiscard]] OldIndex choose_old_index(std::uint64_t old_size, std::uint64_t new_size,
                                        const std::vector<IdenticalRun>& runs);

// encode_patch with the index given, or chosen by choose_old_index when `index` is empty.
[[nodiscard]] Result<Bytes> encode_patch_with(ByteView old_content, ByteView new_content, unsigned workers,
                                              std::optional<OldIndex> index);

}  // namespace pelk

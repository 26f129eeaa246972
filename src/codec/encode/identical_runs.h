// Long stretches that the new content shares byte for byte with the old content, found at about
// the speed of reading both: a rolling hash picks anchor windows by their content alone (so the
// same bytes give the same anchors in either file), the old content's anchors go into a table,
// and each anchor of the new content that the table knows is verified byte by byte and extended
// both ways as far as the bytes agree.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encode/encoder_settings.h"
#include "common/bytes.h"
#include "common/worker_pool.h"

namespace pelk {

// new[new_begin, new_begin + length) == old[old_begin, old_begin + length).
struct IdenticalRun {
    std::uint64_t new_begin = 0;
    std::uint64_t old_begin = 0;
    std::uint64_t length = 0;

    friend bool operator==(const IdenticalRun&, const IdenticalRun&) = default;
};

// Runs in increasing, non-overlapping new order. The new content is scanned in consecutive
// pieces of `piece_bytes`, and no run crosses a piece's border, so that each piece's runs can be
// used on their own; the pieces are scanned on the worker pool and the result depends only on
// the two contents and `piece_bytes`. Each run is at least RUN_WINDOW_BYTES long and ends where
// its bytes stop agreeing, at its piece's end, or where the next run begins (which took over the
// rest because it agrees further back).
[[nodiscard]] std::vector<IdenticalRun> find_identical_runs(ByteView old_content, ByteView new_content,
                                                            std::size_t piece_bytes, WorkerPool& pool);

}  // namespace pelk

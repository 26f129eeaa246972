// The walk over the union of both trees: each path is read, digested and classified, an added
// file's payload is written at once, and a changed file is encoded on the worker pool while the
// walk goes on (create/patch_queue.h), its payload written when its encode ends.
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "common/worker_pool.h"
#include "create/payload_store.h"
#include "create/tree_union.h"
#include "manifest/records.h"

namespace pelk {

struct WalkResult {
    std::vector<FileEntry> entries;      // one per union path, in union order
    std::uint64_t target_file_count = 0;  // entries other than delete: the files of the new tree
    std::uint64_t target_size = 0;        // the sum of their new sizes
};

// Stops at the first failure; payloads written until then stay on disk. Patches are encoded on
// `pool`.
[[nodiscard]] Result<WalkResult> walk_union(const std::vector<UnionPath>& paths, PayloadStore& payloads,
                                            WorkerPool& pool);

}  // namespace pelk

#include "codec/encode/suffix_sort.h"

#include <divsufsort.h>

#include <cstddef>
#include <cstdlib>

namespace pelk {
namespace {

// libdivsufsort's task runner: its tasks on the pool's workers and the calling thread.
void run_on_pool(void* pool, saint_t count, divsufsort_task_t task, void* task_context) {
    run_on_workers(*static_cast<WorkerPool*>(pool), static_cast<std::size_t>(count),
                   [&](std::size_t index) { task(task_context, static_cast<saint_t>(index)); });
}

}  // namespace

void sort_suffixes(ByteView content, std::int32_t* order, WorkerPool& pool) {
    // An empty content has no suffix to write (and may have no data pointer, which the library refuses).
    if (content.empty()) return;
    // One task per thread that may run one: each sorts with its own share of the array's spare
    // room, so more tasks than threads would only shrink the shares.
    const auto tasks = static_cast<saint_t>(pool.capacity() + 1);
    // The library fails only when its two small bucket tables cannot be allocated, and then leaves
    // the array unwritten: that ends the process, as an allocation of the array itself that fails
    // does, rather than letting a search read positions that were never written.
    const saint_t sorted =
        divsufsort_parallel(content.data(), order, static_cast<saidx_t>(content.size()), tasks, run_on_pool, &pool);
    if (sorted != 0) std::abort();
}

}  // namespace pelk

#include "codec/encode/suffix_sort.h"

#include <divsufsort.h>

#include <cstddef>

namespace pelk {
namespace {

// libdivsufsort's task runner: its tasks on the pool's workers and the calling thread.
void run_on_pool(void* pool, saint_t count, divsufsort_task_t task, void* task_context) {
    run_on_workers(*static_cast<WorkerPool*>(pool), static_cast<std::size_t>(count),
                   [&](std::size_t index) { task(task_context, static_cast<saint_t>(index)); });
}

}  // namespace

void sort_suffixes(ByteView content, std::int32_t* order, WorkerPool& pool) {
    // One task per thread that may run one: each sorts with its own share of the array's spare
    // room, so more tasks than threads would only shrink the shares.
    const auto tasks = static_cast<saint_t>(pool.capacity() + 1);
    divsufsort_parallel(content.data(), order, static_cast<saidx_t>(content.size()), tasks, run_on_pool, &pool);
}

}  // namespace pelk

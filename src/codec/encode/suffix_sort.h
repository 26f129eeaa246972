// The suffix array of a content, sorted by libdivsufsort with the part of its work that runs in
// parallel (the type B* buckets) handed to the worker pool.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/worker_pool.h"

namespace pelk {

// Writes the starts of the content's suffixes, in sorted order, to order[0 .. content.size() - 1].
// The content holds at most 2^31 - 1 bytes. The array does not depend on the pool: a suffix array
// is unique. Where the library cannot allocate its bucket tables, the process ends.
void sort_suffixes(ByteView content, std::int32_t* order, WorkerPool& pool);

}  // namespace pelk

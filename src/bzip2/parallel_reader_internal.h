// What tests may ask a Bzip2ParallelReader beyond its interface: whether its fast path held.
#pragma once

#include "bzip2/parallel_reader.h"

namespace pelk {

struct Bzip2ParallelReaderProbe {
    // True once the reader has gone over to sequential decoding.
    [[nodiscard]] static bool sequential(const Bzip2ParallelReader& reader) { return reader.fallback_ != nullptr; }
};

}  // namespace pelk

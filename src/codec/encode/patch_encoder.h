// The bsdiff-4 patch encoder: the bsdiff search in chunks of SEARCH_CHUNK_BYTES of the new content
// on a worker pool, three bzip2 streams (block size PATCH_BZIP2_LEVEL, work factor 30). The search
// looks matches up in a suffix array of the whole old content or, when the contents are mostly
// the same, in their identical runs and a suffix array of only the old bytes the runs leave out.
// The patch bytes depend only on the two contents, never on the number of workers. Its settings
// are in encoder_settings.h.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/result.h"
#include "common/worker_pool.h"

namespace pelk {

// The largest old content a 32-bit suffix array can index (2^31 - 2 bytes).
inline constexpr std::uint64_t MAX_PATCH_OLD_BYTES = 2147483646ull;

// What encode_patch holds at most at once for contents of these sizes, the contents included:
// both contents and the suffix index of the whole old content (the runs path holds less). The
// compressors' state is not counted: it grows with the threads at work, not with the contents.
[[nodiscard]] std::uint64_t encode_patch_peak_bytes(std::uint64_t old_size, std::uint64_t new_size);

// Fails only when the old content is above MAX_PATCH_OLD_BYTES. The work is shared between the
// calling thread and the workers of `pool`.
[[nodiscard]] Result<Bytes> encode_patch(ByteView old_content, ByteView new_content, WorkerPool& pool);

}  // namespace pelk

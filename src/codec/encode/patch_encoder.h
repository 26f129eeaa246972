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

namespace pelk {

// The largest old content a 32-bit suffix array can index (2^31 - 2 bytes).
inline constexpr std::uint64_t MAX_PATCH_OLD_BYTES = 2147483646ull;

// Fails only when the old content is above MAX_PATCH_OLD_BYTES. `workers` = 0 sizes the pool
// from the hardware.
[[nodiscard]] Result<Bytes> encode_patch(ByteView old_content, ByteView new_content, unsigned workers = 0);

}  // namespace pelk

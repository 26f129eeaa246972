// Compresses the three blocks of a patch on the worker pool and lays out the whole patch. Each
// block's input is cut where libbz2 would end a bzip2 block; each piece is compressed as one
// block or, where its halves' statistics say it may pay and it takes fewer bits, as halves
// made the same way; and each block's bzip2 blocks are spliced back into one stream. The
// stream is never larger than one compressor's, and its bytes depend on the input alone,
// whatever the number of workers.
#pragma once

#include <cstdint>

#include "codec/encode/encoder_settings.h"
#include "codec/encode/patch_streams.h"
#include "common/bytes.h"
#include "common/worker_pool.h"
#include "common/result.h"

namespace pelk {

// The three blocks compressed each as one stream at bzip2 level `level` on the calling thread:
// at PATCH_BZIP2_LEVEL, what a patch of these streams holds besides its header. UINT64_MAX where
// libbz2 fails: a measure that cannot be taken ranks last, and compress_patch reports the failure.
[[nodiscard]] std::uint64_t compressed_size(const PatchStreams& streams, int level);

// The 32-byte header ("BSDIFF40", the control and difference stream sizes, `new_size`), then
// the control, difference and extra streams. Fails as Bzip2Writer does.
[[nodiscard]] Result<Bytes> compress_patch(const PatchStreams& streams, std::uint64_t new_size, WorkerPool& pool);

}  // namespace pelk

// A patch entry's new content: the codec's decoder run on the installed old content and the
// entry's patch payload, its failures worded for the entry.
#pragma once

#include <cstdint>

#include "codec/decode/patch_decoder.h"
#include "common/byte_stream.h"
#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

// The most bytes an entry's new content may have: its new_size, and never more than
// MAX_TREE_FILE_BYTES, whatever size the manifest claims.
[[nodiscard]] std::uint64_t new_size_limit(const FileEntry& entry);

// The patch's header checks, and the header they accept for write_patched_content. Fails with
// "decode patch {path}: {detail}", or the error of a failed read.
[[nodiscard]] Result<PatchHeader> check_patch_payload(ByteSource& patch, const FileEntry& entry);

// Writes to `out` the new content of the patch whose header check_patch_payload accepted, at most
// the entry's new_size bytes and never more than MAX_TREE_FILE_BYTES, or fails with:
// - "decode patch {path}: {detail}" (format) when the header's lengths do not fill the patch;
// - "apply patch {path}: {detail}" (data) when a record or a block is unsound, or the control
//   block holds more records than the output can need;
// - "size mismatch: {path}" (limit) when the output would pass that size;
// - the error of a failed read of either source or a failed write to `out`, unchanged.
// The first two show the path as display text; the details are those of PatchDecoder::decode,
// which `decoder` runs. Part of the output may have reached `out` before a failure.
[[nodiscard]] Result<void> write_patched_content(ByteSource& old_content, ByteSource& patch, const PatchHeader& header,
                                                 const FileEntry& entry, ByteSink& out, PatchDecoder& decoder);

}  // namespace pelk

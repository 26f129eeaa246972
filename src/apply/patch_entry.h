// A patch entry's new content: the codec's decoder run on the installed old content and the
// entry's patch payload, its failures worded for the entry.
#pragma once

#include "common/bytes.h"
#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

// The new content, at most the entry's new_size bytes (MAX_TREE_FILE_BYTES without one), or:
// - "decode patch {path}: {detail}" when the patch's header is refused;
// - "apply patch {path}: {detail}" when a record or a block is unsound;
// - "size mismatch: {path}" when the output would pass that size.
// The first two show the path as path_error does; the details are those of decode_patch.
[[nodiscard]] Result<Bytes> patched_content(ByteView old_content, ByteView patch, const FileEntry& entry);

}  // namespace pelk

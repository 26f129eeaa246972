// The bsdiff-4 patch decoder: header checks, then the patch applied while its three bzip2
// blocks are decompressed as streams. Output never grows beyond what the entry allows.
#pragma once

#include "common/bytes.h"
#include "common/result.h"
#include "manifest/records.h"

namespace pelk {

[[nodiscard]] Result<Bytes> apply_patch_payload(ByteView old_content, ByteView patch, const FileEntry& entry);

}  // namespace pelk

#include "apply/patch_entry.h"

#include <string>
#include <utility>

#include "codec/patch_decoder.h"
#include "common/format.h"
#include "common/text.h"
#include "tree/guarded_read.h"

namespace pelk {
namespace {

[[nodiscard]] std::string entry_failure(const PatchDecodeError& error, const std::string& path) {
    switch (error.kind) {
        case PatchDecodeError::Kind::format: return path_error("decode patch", path, error.detail);
        case PatchDecodeError::Kind::data: return path_error("apply patch", path, error.detail);
        case PatchDecodeError::Kind::limit: return format("size mismatch: {}", path);
    }
    std::unreachable();
}

}  // namespace

Result<Bytes> patched_content(ByteView old_content, ByteView patch, const FileEntry& entry) {
    auto rebuilt = decode_patch(old_content, patch, entry.new_size.value_or(MAX_TREE_FILE_BYTES));
    if (!rebuilt) return fail(entry_failure(rebuilt.error(), entry.path));
    return std::move(*rebuilt);
}

}  // namespace pelk

#include "apply/patch_entry.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "codec/decode/patch_decoder.h"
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
        case PatchDecodeError::Kind::io: return error.detail;
    }
    std::unreachable();
}

}  // namespace

std::uint64_t new_size_limit(const FileEntry& entry) {
    return std::min(entry.new_size.value_or(MAX_TREE_FILE_BYTES), MAX_TREE_FILE_BYTES);
}

Result<PatchHeader> check_patch_payload(ByteSource& patch, const FileEntry& entry) {
    auto checked = check_patch_header(patch);
    if (!checked) return fail(entry_failure(checked.error(), entry.path));
    return *checked;
}

Result<void> write_patched_content(ByteSource& old_content, ByteSource& patch, const PatchHeader& header,
                                   const FileEntry& entry, ByteSink& out, PatchDecoder& decoder) {
    auto rebuilt = decoder.decode(old_content, patch, header, new_size_limit(entry), out);
    if (!rebuilt) return fail(entry_failure(rebuilt.error(), entry.path));
    return {};
}

}  // namespace pelk

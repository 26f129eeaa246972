#include "apply/patch_entry.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "apply/apply_messages.h"
#include "codec/decode/patch_decoder.h"
#include "common/format.h"
#include "tree/guarded_read.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

// The decoder's own faults worded for the entry; the error of a failed read or write, which is of
// none of their kinds (byte_stream.h), was worded where it arose and passes as it is.
[[nodiscard]] Error entry_failure(Error error, const std::string& path) {
    switch (error.kind) {
        case ErrorKind::format: return on_path(std::move(error), apply_messages::DECODE_PATCH, path);
        case ErrorKind::data: return on_path(std::move(error), apply_messages::APPLY_PATCH, path);
        case ErrorKind::limit: {
            std::string message = format(tree_messages::SIZE_MISMATCH, path);
            return with_message(std::move(error), std::move(message));
        }
        default: return error;
    }
}

}  // namespace

std::uint64_t new_size_limit(const FileEntry& entry) {
    // An entry without new_size gets the full cap; a claimed size above the cap is cut down to it.
    return std::min(entry.new_size.value_or(MAX_TREE_FILE_BYTES), MAX_TREE_FILE_BYTES);
}

Result<PatchHeader> check_patch_payload(ByteSource& patch, const FileEntry& entry) {
    auto checked = check_patch_header(patch);
    if (!checked) return fail(entry_failure(std::move(checked).error(), entry.path));
    return *checked;
}

Result<void> write_patched_content(ByteSource& old_content, ByteSource& patch, const PatchHeader& header,
                                   const FileEntry& entry, ByteSink& out, PatchDecoder& decoder) {
    auto rebuilt = decoder.decode(old_content, patch, header, new_size_limit(entry), out);
    if (!rebuilt) return fail(entry_failure(std::move(rebuilt).error(), entry.path));
    return {};
}

}  // namespace pelk

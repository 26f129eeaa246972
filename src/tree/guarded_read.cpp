#include "tree/guarded_read.h"

#include "common/format.h"
#include "common/text.h"
#include "tree/fs.h"
#include "tree/sha256.h"

namespace pelk {
namespace {

// Only a regular file within the limit may be read. Special files (POSIX FIFOs, sockets,
// devices) are refused with links and directories: reading one could block or never end.
[[nodiscard]] bool may_be_read(const fs::LinkMetadata& metadata, std::uint64_t limit) {
    return metadata.kind == fs::EntryKind::regular && metadata.size <= limit;
}

}  // namespace

std::expected<Bytes, GuardedReadError> read_file_within(const std::string& path, std::uint64_t limit) {
    const auto metadata = fs::link_metadata(path);
    if (!metadata) return std::unexpected(GuardedReadError{GuardedReadStep::metadata, metadata.error()});
    if (!may_be_read(*metadata, limit)) return std::unexpected(GuardedReadError{GuardedReadStep::refused, {}});
    auto content = fs::read_whole_file(path);
    if (!content) return std::unexpected(GuardedReadError{GuardedReadStep::read, std::move(content).error()});
    return std::move(*content);
}

Result<Bytes> read_guarded_file(const std::string& path) {
    auto content = read_file_within(path, MAX_TREE_FILE_BYTES);
    if (content) return std::move(*content);
    switch (content.error().step) {
        case GuardedReadStep::metadata: return fail(path_error("read metadata", path, content.error().os_text));
        case GuardedReadStep::refused: return fail(format("file is absent, unsafe, or too large: {}", display_path(path)));
        case GuardedReadStep::read: break;
    }
    return fail(path_error("read", path, content.error().os_text));
}

Result<void> verify_content(ByteView bytes, std::string_view expected_sha256, std::optional<std::uint64_t> expected_size,
                            std::string_view label) {
    if (expected_size && *expected_size != bytes.size()) return fail(format("size mismatch: {}", label));
    // Byte for byte: a digest written in upper case never matches the lower-case text.
    if (sha256_hex(bytes) != expected_sha256) return fail(format("SHA-256 mismatch: {}", label));
    return {};
}

Result<void> verify_file(const std::string& path, std::string_view expected_sha256,
                         std::optional<std::uint64_t> expected_size) {
    PELK_ASSIGN_OR_RETURN(const Bytes content, read_guarded_file(path));
    return verify_content(content, expected_sha256, expected_size, display_path(path));
}

}  // namespace pelk

#include "tree/guarded_read.h"

#include "common/format.h"
#include "common/text.h"
#include "tree/fs.h"
#include "tree/relative_path.h"
#include "tree/sha256.h"

namespace pelk {
namespace {

// Only a regular file within the limit may be read. Special files (POSIX FIFOs, sockets,
// devices) are refused with links and directories: reading one could block or never end.
bool may_be_read(const fs::LinkMetadata& metadata, std::uint64_t limit) {
    return metadata.kind == fs::EntryKind::regular && metadata.size <= limit;
}

}  // namespace

Result<Bytes> read_guarded_file(const std::string& path) {
    const auto metadata = fs::link_metadata(path);
    if (!metadata) return fail(path_error("read metadata", path, metadata.error()));
    if (!may_be_read(*metadata, MAX_TREE_FILE_BYTES))
        return fail(format("file is absent, unsafe, or too large: {}", display_path(path)));
    auto content = fs::read_whole_file(path);
    if (!content) return fail(path_error("read", path, content.error()));
    return std::move(*content);
}

Result<Bytes> read_manifest_file(const std::string& path) {
    const auto metadata = fs::link_metadata(path);
    if (!metadata) return fail(format("read delta manifest metadata: {}", metadata.error()));
    if (!may_be_read(*metadata, MAX_MANIFEST_BYTES)) return fail("delta manifest is absent, unsafe, or too large");
    auto content = fs::read_whole_file(path);
    if (!content) return fail(format("read delta manifest: {}", content.error()));
    return std::move(*content);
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

Result<Bytes> read_payload(const std::string& bundle_dir, const FileEntry& entry) {
    if (!entry.payload) return fail(format("payload missing: {}", display_path(entry.path)));
    // The payload name comes from the manifest, so it is checked before it names any file.
    PELK_ASSIGN_OR_RETURN(const std::string relative, validate_relative_path(*entry.payload));
    return read_guarded_file(join_relative_path(bundle_dir, relative));
}

}  // namespace pelk

#include "apply/bundle_reader.h"

#include "common/format.h"
#include "common/text.h"
#include "tree/guarded_read.h"
#include "tree/relative_path.h"

namespace pelk {

Result<Bytes> read_manifest_file(const std::string& path) {
    auto content = read_file_within(path, MAX_MANIFEST_BYTES, fs::WriteSharing::denied);
    if (content) return std::move(*content);
    switch (content.error().step) {
        case GuardedReadStep::metadata: return fail(format("read delta manifest metadata: {}", content.error().os_text));
        case GuardedReadStep::refused: return fail("delta manifest is absent, unsafe, or too large");
        case GuardedReadStep::read: break;
    }
    return fail(format("read delta manifest: {}", content.error().os_text));
}

Result<Bytes> read_manifest_signature_file(const std::string& path) {
    auto content = read_file_within(path, MAX_MANIFEST_SIGNATURE_BYTES, fs::WriteSharing::denied);
    if (content) return std::move(*content);
    if (content.error().step == GuardedReadStep::refused)
        return fail("delta manifest signature is absent, unsafe, or too large");
    return fail(format("read delta manifest signature: {}", content.error().os_text));
}

Result<OpenPayload> open_payload(const std::string& bundle_dir, const FileEntry& entry) {
    if (!entry.payload) return fail(payload_missing(entry.path));
    // The payload name comes from the manifest, so it is checked before it names any file.
    PELK_ASSIGN_OR_RETURN(const std::string relative, validate_relative_path(*entry.payload));
    std::string path = join_relative_path(bundle_dir, relative);
    PELK_ASSIGN_OR_RETURN(GuardedFile guarded, open_guarded_file(path, fs::WriteSharing::denied));
    return OpenPayload{std::move(path), std::move(guarded)};
}

std::string payload_missing(const std::string& entry_path) {
    return format("payload missing: {}", display_path(entry_path));
}

CheckedPayload checked_payload(const OpenPayload& payload) {
    return CheckedPayload{payload.path, payload.guarded.identity, payload.guarded.size};
}

Result<GuardedFile> reopen_payload(const CheckedPayload& payload, const std::string& entry_path) {
    PELK_ASSIGN_OR_RETURN(GuardedFile guarded, open_guarded_file(payload.path, fs::WriteSharing::denied));
    if (guarded.identity != payload.identity || guarded.size != payload.size)
        return fail(format("payload changed after it was checked: {}", display_path(entry_path)));
    return guarded;
}

}  // namespace pelk

/*
 * Opens what apply reads from a bundle and turns failures into apply's own messages. The manifest
 * and its signature are read whole under a size limit each, and a refusal by the guard is worded
 * apart from a failed read. A payload goes through up to three steps: it is opened from its
 * manifest entry, reduced to a record of path, identity and size, and later opened again from that
 * record, which fails if identity or size differ.
 */
#include "apply/bundle_reader.h"

#include "apply/apply_messages.h"
#include "common/format.h"
#include "common/text.h"
#include "manifest/validate.h"
#include "tree/guarded_read.h"
#include "tree/relative_path.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

// Whether the guard refused what stands at the path (read_file_within), rather than a system call
// failing.
[[nodiscard]] bool refused_by_guard(const Error& error) {
    return error.kind == ErrorKind::format || error.kind == ErrorKind::too_large;
}

}  // namespace

// The bundle has one manifest: its messages name it by what it is, not by its path.
Result<Bytes> read_manifest_file(const std::string& path) {
    auto content = read_file_within(path, MAX_MANIFEST_BYTES, fs::WriteSharing::denied);
    if (content) return std::move(*content);
    Error error = std::move(content).error();
    if (refused_by_guard(error))
        return fail(with_message(std::move(error), std::string(apply_messages::MANIFEST_REFUSED)));
    // The failed operation's name tells the two cases apart; any other operation is reported as a
    // failed read of the manifest.
    const bool metadata = error.operation == operation_of(tree_messages::READ_METADATA);
    std::string message =
        format(metadata ? apply_messages::READ_MANIFEST_METADATA : apply_messages::READ_MANIFEST, error.detail);
    return fail(with_message(std::move(error), std::move(message)));
}

Result<Bytes> read_manifest_signature_file(const std::string& path) {
    auto content = read_file_within(path, MAX_MANIFEST_SIGNATURE_BYTES, fs::WriteSharing::denied);
    if (content) return std::move(*content);
    Error error = std::move(content).error();
    if (refused_by_guard(error))
        return fail(with_message(std::move(error), std::string(apply_messages::SIGNATURE_REFUSED)));
    // Formatted in its own statement, because the detail must be read before the error is moved
    // from.
    std::string message = format(apply_messages::READ_SIGNATURE, error.detail);
    return fail(with_message(std::move(error), std::move(message)));
}

Result<OpenPayload> open_payload(const std::string& bundle_dir, const FileEntry& entry) {
    // Must come before the dereference below, which is undefined on an empty optional.
    if (!entry.payload) return fail(payload_missing(entry.path));
    // The payload name comes from the manifest, so it is checked before it names any file.
    PELK_ASSIGN_OR_RETURN(const std::string relative, validate_relative_path(*entry.payload));
    std::string path = join_relative_path(bundle_dir, relative);
    PELK_ASSIGN_OR_RETURN(GuardedFile guarded, open_guarded_file(path, fs::WriteSharing::denied));
    return OpenPayload{std::move(path), std::move(guarded)};
}

CheckedPayload checked_payload(const OpenPayload& payload) {
    return CheckedPayload{payload.path, payload.guarded.identity, payload.guarded.size};
}

Result<GuardedFile> reopen_payload(const CheckedPayload& payload, const std::string& entry_path) {
    PELK_ASSIGN_OR_RETURN(GuardedFile guarded, open_guarded_file(payload.path, fs::WriteSharing::denied));
    // Either difference is enough: the same file grown from 4096 to 4097 bytes is refused by its
    // size. The message names the manifest entry, not the payload's path.
    if (guarded.identity != payload.identity || guarded.size != payload.size)
        return fail(ErrorKind::data, format(apply_messages::PAYLOAD_CHANGED, display_path(entry_path)));
    return guarded;
}

}  // namespace pelk

// The message templates of the apply pipeline: every text that apply words, in one place. Each
// "{}" takes one value, in order (format.h); a path is shown as display text (common/text.h), a
// manifest entry's path as it is (it is valid UTF-8). A template of the form "{operation} {}: {}"
// takes a path and then the detail of the error (on_path in common/error.h). The layers below
// word the rest of what apply prints (tree_messages.h, codec_messages.h, bzip2_messages.h,
// manifest_messages.h, common_messages.h); README.md's failure table names every one that apply
// can end with, and a test holds the two to each other.
#pragma once

#include <string_view>

namespace pelk::apply_messages {

// The installed tree before anything changes (load_plan.h, gate.h, target_tree.h).
inline constexpr std::string_view TREE_IN_USE = "installed tree is in use by another apply: {}";
inline constexpr std::string_view LOCK = "lock {}: {}";
inline constexpr std::string_view UNEXPECTED_TARGET_FILE = "unexpected target file: {}";
inline constexpr std::string_view FILE_COUNT_MISMATCH = "target file count mismatch: got {}, expected {}";
inline constexpr std::string_view BYTE_SIZE_MISMATCH = "target byte size mismatch: got {}, expected {}";
inline constexpr std::string_view FINAL_SIZE_OVERFLOW = "final target size overflow";
inline constexpr std::string_view NEW_FILE_EXISTS = "new file already exists: {}";
inline constexpr std::string_view NOT_ENOUGH_SPACE = "not enough disk space: need {} bytes, {} bytes free";

// The bundle (bundle_reader.h, patch_entry.h): its manifest, its signature and its payloads.
inline constexpr std::string_view READ_MANIFEST_METADATA = "read delta manifest metadata: {}";
inline constexpr std::string_view READ_MANIFEST = "read delta manifest: {}";
inline constexpr std::string_view MANIFEST_REFUSED = "delta manifest is absent, unsafe, or too large";
inline constexpr std::string_view DECODE_MANIFEST = "decode delta manifest: {}";
inline constexpr std::string_view READ_SIGNATURE = "read delta manifest signature: {}";
inline constexpr std::string_view SIGNATURE_REFUSED = "delta manifest signature is absent, unsafe, or too large";
inline constexpr std::string_view PAYLOAD_CHANGED = "payload changed after it was checked: {}";
inline constexpr std::string_view DECODE_PATCH = "decode patch {}: {}";
inline constexpr std::string_view APPLY_PATCH = "apply patch {}: {}";

// The entries (entry_loop.h).
inline constexpr std::string_view RENAME = "rename {}: {}";

// The one line of a run that succeeded: the two versions.
inline constexpr std::string_view APPLIED = "PELK delta applied and verified: {} -> {}\n";

// The failures, for the check against the README's failure table.
inline constexpr std::string_view ALL[] = {
    TREE_IN_USE, LOCK, UNEXPECTED_TARGET_FILE, FILE_COUNT_MISMATCH, BYTE_SIZE_MISMATCH, FINAL_SIZE_OVERFLOW,
    NEW_FILE_EXISTS, NOT_ENOUGH_SPACE,
    READ_MANIFEST_METADATA, READ_MANIFEST, MANIFEST_REFUSED, DECODE_MANIFEST, READ_SIGNATURE, SIGNATURE_REFUSED,
    PAYLOAD_CHANGED, DECODE_PATCH, APPLY_PATCH,
    RENAME,
};

}  // namespace pelk::apply_messages

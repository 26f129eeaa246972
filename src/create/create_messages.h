// The message templates of the create pipeline: every text that create words, in one place. Each
// "{}" takes one value, in order (format.h); a path is shown as display text (common/text.h), a
// relative path of a release as it is (the scan accepted only valid UTF-8). The layers below word
// the rest of what create prints (tree_messages.h, codec_messages.h, manifest_messages.h,
// common_messages.h).
#pragma once

#include <string_view>

namespace pelk::create_messages {

inline constexpr std::string_view OUTPUT_EXISTS = "output directory already exists: {}";
inline constexpr std::string_view CREATE_BUNDLE_DIRECTORY = "create bundle directory: {}";
inline constexpr std::string_view DIRECTORY_REPLACED = "directory replaced by a file: {}";
inline constexpr std::string_view LETTER_CASE_COLLISION = "paths differ only in letter case: {} and {}";
inline constexpr std::string_view TOO_MANY_FILES = "delta contains too many files";
inline constexpr std::string_view TARGET_SIZE_OVERFLOW = "target size overflow";

// The one line of a run that succeeded: the two versions, the entry and payload counts, the new
// tree's bytes.
inline constexpr std::string_view CREATED =
    "PELK delta bundle created: {} -> {}, files={}, payloads={}, target_bytes={}\n";

// The failures.
inline constexpr std::string_view ALL[] = {
    OUTPUT_EXISTS, CREATE_BUNDLE_DIRECTORY, DIRECTORY_REPLACED, LETTER_CASE_COLLISION, TOO_MANY_FILES,
    TARGET_SIZE_OVERFLOW,
};

}  // namespace pelk::create_messages

// The message templates of tree/: every text that this layer words, in one place. Each "{}" takes
// one value, in order (format.h); a path is shown as display text (common/text.h) unless the
// template says otherwise. A template of the form "{operation} {}: {}" takes a path and then the
// detail of the error (on_path in common/error.h).
#pragma once

#include <string_view>

namespace pelk::tree_messages {

// The path rules (relative_path.h); the component and the path texts as they are.
inline constexpr std::string_view ABSOLUTE_OR_PARENT = "absolute and parent paths are forbidden";
inline constexpr std::string_view NON_UTF8 = "non-UTF-8 paths are forbidden";
inline constexpr std::string_view EMPTY_PATH = "empty relative path is forbidden";
inline constexpr std::string_view UNSAFE_COMPONENT = "unsafe Windows path component: {}";
inline constexpr std::string_view UNSAFE_RELATIVE_PATH = "unsafe relative path: {}";
inline constexpr std::string_view NON_CANONICAL_PATH = "non-canonical relative path: {}";

// The scan of a tree (scan.h).
inline constexpr std::string_view READ_DIRECTORY = "read directory {}: {}";
inline constexpr std::string_view READ_DIRECTORY_ENTRY = "read directory entry {}: {}";
inline constexpr std::string_view DIRECTORY_REFUSED = "directory is absent or unsafe: {}";
inline constexpr std::string_view SYMBOLIC_LINK = "symbolic links are forbidden: {}";
inline constexpr std::string_view SPECIAL_FILE = "special files are forbidden: {}";
inline constexpr std::string_view FILE_TOO_LARGE = "file exceeds 2 GiB limit: {}";
inline constexpr std::string_view ESCAPED_ROOT = "file escaped tree root: {}";

// Guarded reads and content checks (guarded_read.h); a label as the caller gives it.
inline constexpr std::string_view READ_METADATA = "read metadata {}: {}";
inline constexpr std::string_view READ = "read {}: {}";
inline constexpr std::string_view FILE_REFUSED = "file is absent, unsafe, or too large: {}";
inline constexpr std::string_view SIZE_MISMATCH = "size mismatch: {}";
inline constexpr std::string_view SHA256_MISMATCH = "SHA-256 mismatch: {}";

// New files and staged writes (fs.h, staged_write.h); a relative path as it is.
inline constexpr std::string_view CREATE = "create {}: {}";
inline constexpr std::string_view WRITE = "write {}: {}";
inline constexpr std::string_view CREATE_DIRECTORY = "create directory {}: {}";
inline constexpr std::string_view TEMPORARY_FILE_EXISTS = "temporary file already exists: {}";
inline constexpr std::string_view REPLACE = "replace {}: {}";
inline constexpr std::string_view COMMIT = "commit {}: {}";
inline constexpr std::string_view DELETE_FILE = "delete {}: {}";
inline constexpr std::string_view FILE_NAME_TOO_LONG = "file name too long: {}";

// A file that another program holds: the holders (HOLDER, NAMED_HOLDER joined by
// HOLDER_SEPARATOR, or NO_HOLDER_KNOWN), then the path.
inline constexpr std::string_view IN_USE = "installed file is in use by {}: {}";
inline constexpr std::string_view HOLDER = "process {}";
inline constexpr std::string_view NAMED_HOLDER = "{} (process {})";
inline constexpr std::string_view HOLDER_SEPARATOR = ", ";
inline constexpr std::string_view NO_HOLDER_KNOWN = "another program";

// The messages, for the check against the README's failure table; the holders' parts are pieces
// of IN_USE, not messages.
inline constexpr std::string_view ALL[] = {
    ABSOLUTE_OR_PARENT, NON_UTF8, EMPTY_PATH, UNSAFE_COMPONENT, UNSAFE_RELATIVE_PATH, NON_CANONICAL_PATH,
    READ_DIRECTORY, READ_DIRECTORY_ENTRY, DIRECTORY_REFUSED, SYMBOLIC_LINK, SPECIAL_FILE, FILE_TOO_LARGE, ESCAPED_ROOT,
    READ_METADATA, READ, FILE_REFUSED, SIZE_MISMATCH, SHA256_MISMATCH,
    CREATE, WRITE, CREATE_DIRECTORY, TEMPORARY_FILE_EXISTS, REPLACE, COMMIT, DELETE_FILE, FILE_NAME_TOO_LONG,
    IN_USE,
};

}  // namespace pelk::tree_messages

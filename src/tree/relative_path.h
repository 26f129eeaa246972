// Relative paths: the only way a manifest can name a file, and the keys of every file map.
// UTF-8 text of normal components joined by single "/", safe as Windows names, compared by
// bytes. Pure text rules; nothing here touches the file system.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pelk {

// The separator join_relative_path inserts between a root and a relative path on this platform.
#ifdef _WIN32
inline constexpr char NATIVE_SEPARATOR = '\\';
#else
inline constexpr char NATIVE_SEPARATOR = '/';
#endif

// True for a character that separates the components of a native path on this platform.
inline constexpr bool is_native_separator(char c) { return c == '/' || c == NATIVE_SEPARATOR; }

// Accepts a path text from outside the tool (a manifest's `path` or `payload`) and returns it
// unchanged, or refuses it with the first rule it breaks.
[[nodiscard]] Result<std::string> validate_relative_path(std::string_view text);

// Turns a path the tool derived itself (below a scan root; "/" and "\" both separate) into its
// canonical relative path text.
[[nodiscard]] Result<std::string> canonical_relative_path(std::string_view path);

// The canonical relative path of a file found on disk, from the names of its path below the
// scan root, each name exactly one component. The names are examined in order like the
// components of canonical_relative_path, and a name that holds "\" or ":" is refused as an
// unsafe Windows path component: POSIX allows such names, Windows can hold none of them, and
// read as a path text they would turn into other components or a drive.
[[nodiscard]] Result<std::string> canonical_relative_path_of_names(std::span<const std::string_view> names);

// The rule for one normal component: not empty, not ending in space or full stop, no control
// character (U+0000-U+001F, U+007F-U+009F), none of " * < > ? | and no device name.
[[nodiscard]] bool windows_safe_component(std::string_view component);

// True for a name that Windows opens as a device instead of a file: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM and LPT with a digit 0-9 or a superscript 1, 2 or 3, in any letter
// case, alone or before a dot and whatever follows it, spaces before that dot included
// ("nul.txt", "con .tar.gz"). Names that only begin so ("console.log", "com10") are files.
[[nodiscard]] bool is_windows_device_name(std::string_view component);

// For a name found on disk, before the file system is asked anything about it: merely reading
// the metadata of "CON" on Windows opens the console. Fails with "unsafe Windows path
// component: {name}" (or the encoding's message when the name is not UTF-8) for a device name.
[[nodiscard]] Result<void> check_not_device_name(std::string_view name);

// The native path of `relative` below `root`. Cannot fail.
[[nodiscard]] std::string join_relative_path(std::string_view root, std::string_view relative);

}  // namespace pelk

// Both platforms' forms of join_relative_path, exposed for tests only: each is a pure text
// rule, so both are tested on every build whichever one this platform uses.
#pragma once

#include <string>
#include <string_view>

namespace pelk {

// The Windows form of join_relative_path, kept platform-neutral so that it is tested everywhere:
// "\" goes between root and relative path unless the root is empty, ends in a separator or is a
// drive designator alone; below an extended-length root ("\\?\") every "/" becomes "\".
[[nodiscard]] std::string join_windows_path(std::string_view root, std::string_view relative);

// The POSIX form: "/" goes between root and relative path unless the root is empty or ends in "/".
[[nodiscard]] std::string join_posix_path(std::string_view root, std::string_view relative);

}  // namespace pelk

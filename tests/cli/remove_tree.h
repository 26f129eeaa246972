// Removes a whole test directory, read-only files and paths of any length included. One
// interface, one implementation per platform: MinGW's std::filesystem stops at the classic
// 260-character limit on Windows, so remove_tree_win32.cpp works with the wide calls itself.
#pragma once

#include <filesystem>

namespace pelk::test {

// Best effort: what cannot be removed stays behind; a test's temporary directory is not worth
// failing a test over.
void remove_tree(const std::filesystem::path& root);

}  // namespace pelk::test

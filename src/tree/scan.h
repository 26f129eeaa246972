// Tree scanning: a directory tree on disk becomes the ordered map of its regular files, or the
// scan refuses the tree (links, special files, files above 2 GiB, names the path rules refuse).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pelk {

// Relative path text (ordered by bytes) -> full path by which the file is opened later.
using TreeFileMap = std::map<std::string, std::string>;

// Succeeds only when `path` itself (not a link's target) is a directory.
[[nodiscard]] Result<void> check_directory(const std::string& path);

// Every regular file below `root`, depth first in byte order of names. Callers run
// check_directory on `root` first.
[[nodiscard]] Result<TreeFileMap> scan_tree(const std::string& root);

}  // namespace pelk

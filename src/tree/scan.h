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

// Succeeds only when `path` itself (not a link's target) is a directory. Fails with "read
// directory {path}: {os error}" or "directory is absent or unsafe: {path}".
[[nodiscard]] Result<void> check_directory(const std::string& path);

// The final path of the directory that `path` names, links followed on the way and at its end
// (fs::final_path), so that a directory argument may be a link (a product moved to another drive,
// a versioned install behind a stable name) and the run works under the one path it resolved to.
// Fails as check_directory does, naming `path`.
[[nodiscard]] Result<std::string> resolve_directory(const std::string& path);

// Every regular file below `root`, depth first in byte order of names. Callers run
// check_directory on `root` first. Fails at the first entry the tool refuses to work on:
// "symbolic links are forbidden: {path}", "special files are forbidden: {path}", "file exceeds
// 2 GiB limit: {path}", the path rules' message for a name, or the OS error of a listing
// ("read directory {path}: {os error}", "read directory entry {path}: {os error}") or of a
// metadata read ("read metadata {path}: {os error}").
[[nodiscard]] Result<TreeFileMap> scan_tree(const std::string& root);

}  // namespace pelk

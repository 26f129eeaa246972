// The union of an old and a new release tree: every relative path that occurs in either, once,
// in byte order, with the file that stands under it on each side. It is the create command's
// plan; the checks here refuse a plan before a single file is read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "tree/scan.h"

namespace pelk {

struct UnionPath {
    std::string path;
    const std::string* old_file = nullptr;  // full path in the old tree, or null when absent there
    const std::string* new_file = nullptr;  // full path in the new tree, or null when absent there
};

// Points into both maps, which must outlive the result.
[[nodiscard]] std::vector<UnionPath> union_of_trees(const TreeFileMap& old_tree, const TreeFileMap& new_tree);

// Asks whether the old tree holds a directory at a relative path; the maps know only the
// directories that hold files, so an empty one is found on disk.
using OldDirectoryProbe = std::function<bool(const std::string& relative_path)>;

// A path that is a directory in the old tree (holding files, or empty) and a file in the new one
// cannot be applied: the new file's entry finds the directory in its way, and apply never
// removes directories. Fails with "directory replaced by a file: {}" naming the first such path
// in byte order. `is_old_directory` is asked only about new files with no old file below them.
[[nodiscard]] Result<void> check_no_directory_replaced_by_file(const std::vector<UnionPath>& paths,
                                                               const TreeFileMap& old_tree,
                                                               const OldDirectoryProbe& is_old_directory);

// Windows takes two names that differ only in letter case for one (see letter_case.h), so a
// bundle that holds both can never apply there: one entry finds the other's file in its way, or
// new files land in a directory of another spelling. Compares every path of either tree and
// every directory that holds one; fails with "paths differ only in letter case: {} and {}"
// naming the pair whose smaller path comes first in byte order, the smaller first.
[[nodiscard]] Result<void> check_no_letter_case_collision(const std::vector<UnionPath>& paths);

}  // namespace pelk

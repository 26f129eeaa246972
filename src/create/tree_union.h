// The union of an old and a new release tree: every relative path that occurs in either, once,
// in byte order, with the file that stands under it on each side. It is the create command's
// plan; the checks here refuse a plan before a single file is read.
#pragma once

#include <cstddef>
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

// "delta contains too many files" above `limit` distinct paths.
[[nodiscard]] Result<void> check_delta_file_count(std::size_t path_count, std::size_t limit);

// A path that holds files in the old tree and is a file in the new one cannot be applied: its
// replacement comes before the deletions below it, and apply never removes directories. Fails
// with "directory replaced by a file: {}" naming the first such path in byte order.
[[nodiscard]] Result<void> check_no_directory_replaced_by_file(const std::vector<UnionPath>& paths,
                                                               const TreeFileMap& old_tree);

}  // namespace pelk

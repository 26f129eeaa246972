#include "create/tree_union.h"

#include "common/format.h"

namespace pelk {
namespace {

// True when some key of `tree` lies below `path`, that is, `path` is a directory there.
bool holds_files_below(const TreeFileMap& tree, const std::string& path) {
    const std::string prefix = path + "/";
    const auto first_at_or_after = tree.lower_bound(prefix);
    return first_at_or_after != tree.end() && first_at_or_after->first.starts_with(prefix);
}

}  // namespace

std::vector<UnionPath> union_of_trees(const TreeFileMap& old_tree, const TreeFileMap& new_tree) {
    std::vector<UnionPath> paths;
    paths.reserve(old_tree.size() + new_tree.size());
    auto old_it = old_tree.begin();
    auto new_it = new_tree.begin();
    // A merge of two maps ordered by the same byte comparison.
    while (old_it != old_tree.end() || new_it != new_tree.end()) {
        const bool take_old = new_it == new_tree.end() || (old_it != old_tree.end() && old_it->first <= new_it->first);
        const bool take_new = old_it == old_tree.end() || (new_it != new_tree.end() && new_it->first <= old_it->first);
        UnionPath item;
        item.path = take_old ? old_it->first : new_it->first;
        if (take_old) item.old_file = &(old_it++)->second;
        if (take_new) item.new_file = &(new_it++)->second;
        paths.push_back(std::move(item));
    }
    return paths;
}

Result<void> check_no_directory_replaced_by_file(const std::vector<UnionPath>& paths, const TreeFileMap& old_tree,
                                                 const OldDirectoryProbe& is_old_directory) {
    for (const UnionPath& item : paths) {
        if (item.old_file != nullptr || item.new_file == nullptr) continue;
        if (holds_files_below(old_tree, item.path) || is_old_directory(item.path))
            return fail(format("directory replaced by a file: {}", item.path));
    }
    return {};
}

}  // namespace pelk

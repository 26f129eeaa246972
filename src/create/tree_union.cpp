/*
 * Merges two sorted file maps into one list of paths, then checks such a list for conflicts. The
 * list is built first because both checks take it; the directory check also searches the old map,
 * while the letter case check needs the paths alone. Both name the first conflict in byte order,
 * which the directory check gets from the list's own order.
 */
#include "create/tree_union.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "common/format.h"
#include "common/utf16.h"
#include "create/create_messages.h"
#include "tree/letter_case.h"

namespace pelk {
namespace {

// True when some key of `tree` lies below `path`, that is, `path` is a directory there.
bool holds_files_below(const TreeFileMap& tree, const std::string& path) {
    // The slash keeps siblings out: for "lib" the search starts at "lib/", so "library" does not
    // count. Keys with this prefix are adjacent, so looking at the first is enough.
    const std::string prefix = path + "/";
    const auto first_at_or_after = tree.lower_bound(prefix);
    return first_at_or_after != tree.end() && first_at_or_after->first.starts_with(prefix);
}

// Every path of the plan and every directory above one, once, in byte order.
[[nodiscard]] std::set<std::string> paths_and_directories(const std::vector<UnionPath>& paths) {
    std::set<std::string> all;
    for (const UnionPath& item : paths) {
        // For "a/b/c" this adds "a" and "a/b".
        for (std::size_t slash = item.path.find('/'); slash != std::string::npos; slash = item.path.find('/', slash + 1))
            all.insert(item.path.substr(0, slash));
        all.insert(item.path);
    }
    return all;
}

}  // namespace

std::vector<UnionPath> union_of_trees(const TreeFileMap& old_tree, const TreeFileMap& new_tree) {
    std::vector<UnionPath> paths;
    paths.reserve(old_tree.size() + new_tree.size());
    auto old_it = old_tree.begin();
    auto new_it = new_tree.begin();
    // A merge of two maps ordered by the same byte comparison.
    while (old_it != old_tree.end() || new_it != new_tree.end()) {
        // Equal keys set both flags, so a path in both trees gives one item and advances both
        // iterators.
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
        // The map is searched first, so the probe runs only when no old file lies below the path.
        if (holds_files_below(old_tree, item.path) || is_old_directory(item.path))
            return fail(ErrorKind::data, format(create_messages::DIRECTORY_REPLACED, item.path));
    }
    return {};
}

Result<void> check_no_letter_case_collision(const std::vector<UnionPath>& paths) {
    const std::set<std::string> all = paths_and_directories(paths);
    std::vector<std::pair<std::u16string, const std::string*>> names;
    names.reserve(all.size());
    // The pointers refer to the set's own strings, so `all` must stay unchanged until the message
    // is built.
    for (const std::string& path : all) names.emplace_back(generalized_utf8_to_utf16(path), &path);
    // Stable: names that compare equal stay in byte order, so each run begins with its smallest two.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return compare_ignoring_case(a.first, b.first) < 0; });
    std::optional<std::pair<const std::string*, const std::string*>> first;
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (compare_ignoring_case(names[i - 1].first, names[i].first) != 0) continue;
        if (i >= 2 && compare_ignoring_case(names[i - 2].first, names[i].first) == 0) continue;  // same run
        // Runs follow the case-blind order, so the first one found need not win: if "aB" and "ab"
        // sort before "B" and "b", the latter pair still replaces them, since "B" is smaller in
        // bytes.
        if (!first || *names[i - 1].second < *first->first) first = {names[i - 1].second, names[i].second};
    }
    if (first)
        return fail(ErrorKind::data, format(create_messages::LETTER_CASE_COLLISION, *first->first, *first->second));
    return {};
}

}  // namespace pelk

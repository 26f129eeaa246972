#include "apply/target_tree.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include "apply/apply_messages.h"
#include "common/format.h"
#include "common/utf16.h"

namespace pelk {
namespace {

// The entries' paths in the order of the file system's comparison of names, to find the entry
// that names a file in another letter case.
class PathsIgnoringCase {
public:
    explicit PathsIgnoringCase(const DeltaManifest& manifest) {
        paths_.reserve(manifest.files.size());
        for (const FileEntry& entry : manifest.files) paths_.emplace_back(generalized_utf8_to_utf16(entry.path), &entry.path);
        std::stable_sort(paths_.begin(), paths_.end(), less);
    }

    // The entry path that equals `path` but for letter case, or nullptr.
    [[nodiscard]] const std::string* find(const std::string& path) const {
        const std::pair<std::u16string, const std::string*> key{generalized_utf8_to_utf16(path), nullptr};
        const auto found = std::lower_bound(paths_.begin(), paths_.end(), key, less);
        if (found == paths_.end() || compare_ignoring_case(found->first, key.first) != 0) return nullptr;
        return found->second;
    }

private:
    static bool less(const std::pair<std::u16string, const std::string*>& a,
                     const std::pair<std::u16string, const std::string*>& b) {
        return compare_ignoring_case(a.first, b.first) < 0;
    }
    std::vector<std::pair<std::u16string, const std::string*>> paths_;
};

// Files that no entry names exactly, put under the entry path that names them in another case.
[[nodiscard]] TreeFileMap keyed_by_entry_spelling(TreeFileMap scanned, const DeltaManifest& manifest,
                                                  const std::unordered_set<std::string_view>& named) {
    const PathsIgnoringCase entries(manifest);
    std::vector<std::pair<const std::string*, TreeFileMap::node_type>> respelled;
    for (auto file = scanned.begin(); file != scanned.end();) {
        const auto next = std::next(file);
        const std::string* spelling = named.contains(file->first) ? nullptr : entries.find(file->first);
        if (spelling != nullptr && !scanned.contains(*spelling)) respelled.emplace_back(spelling, scanned.extract(file));
        file = next;
    }
    // Two spellings of one entry's path (possible only where the tree was not made by Windows):
    // the first keeps the entry's, the other its own.
    for (auto& [spelling, node] : respelled) {
        const std::string own = node.key();
        node.key() = *spelling;
        if (auto placed = scanned.insert(std::move(node)); !placed.inserted) {
            placed.node.key() = own;
            scanned.insert(std::move(placed.node));
        }
    }
    return scanned;
}

}  // namespace

Result<void> check_file_count(std::uint64_t count, const DeltaManifest& manifest) {
    if (count != manifest.target_file_count)
        return fail(ErrorKind::data, format(apply_messages::FILE_COUNT_MISMATCH, count, manifest.target_file_count));
    return {};
}

Result<void> check_total_size(std::uint64_t total, const DeltaManifest& manifest) {
    if (total != manifest.target_size)
        return fail(ErrorKind::data, format(apply_messages::BYTE_SIZE_MISMATCH, total, manifest.target_size));
    return {};
}

Error unexpected_target_file(std::string_view relative_path) {
    return make_error(ErrorKind::data, format(apply_messages::UNEXPECTED_TARGET_FILE, relative_path));
}

Error new_file_exists(std::string_view entry_path) {
    return make_error(ErrorKind::data, format(apply_messages::NEW_FILE_EXISTS, entry_path));
}

bool is_shell_litter(std::string_view relative_path) {
    static constexpr std::array<std::u16string_view, 3> LITTER = {u"Thumbs.db", u"ehthumbs.db", u"desktop.ini"};
    const std::u16string name = generalized_utf8_to_utf16(relative_path.substr(relative_path.rfind('/') + 1));
    return std::ranges::any_of(LITTER, [&](std::u16string_view litter) { return compare_ignoring_case(name, litter) == 0; });
}

TreeFileMap installed_files(TreeFileMap scanned, const DeltaManifest& manifest, bool names_ignore_case) {
    std::unordered_set<std::string_view> named;
    for (const FileEntry& entry : manifest.files) named.insert(entry.path);
    if (names_ignore_case) scanned = keyed_by_entry_spelling(std::move(scanned), manifest, named);
    std::erase_if(scanned, [&](const auto& file) { return !named.contains(file.first) && is_shell_litter(file.first); });
    return scanned;
}

}  // namespace pelk

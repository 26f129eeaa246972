#include "tree/scan.h"

#include <algorithm>

#include "common/format.h"
#include "common/text.h"
#include "tree/drive_designator.h"
#include "tree/fs.h"
#include "tree/guarded_read.h"
#include "tree/relative_path.h"
#include "tree/scan_internal.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

// Stands for a leading separator among the components; no name can be this text.
constexpr std::string_view ROOT_COMPONENT = "/";

// The components of a native path, for comparing two paths, appended to `components`: a
// leading drive designator (Windows only) and a leading separator are components of their
// own; empty and "." pieces are none.
void append_native_components(std::string_view path, std::vector<std::string_view>& components) {
    if constexpr (NATIVE_SEPARATOR == '\\') {
        if (starts_with_drive(path)) {
            components.push_back(path.substr(0, 2));
            path.remove_prefix(2);
        }
    }
    if (!path.empty() && is_native_separator(path.front())) components.push_back(ROOT_COMPONENT);
    while (!path.empty()) {
        const auto end = std::find_if(path.begin(), path.end(), is_native_separator);
        const auto piece = path.substr(0, static_cast<std::size_t>(end - path.begin()));
        if (!piece.empty() && piece != ".") components.push_back(piece);
        path.remove_prefix(std::min(piece.size() + 1, path.size()));
    }
}

// The last name of a path this scan joined from a listing.
[[nodiscard]] std::string_view entry_name(std::string_view path) {
    const auto separator = std::find_if(path.rbegin(), path.rend(), is_native_separator);
    return path.substr(static_cast<std::size_t>(path.rend() - separator));
}

// Leaves in `names` the components of `path` that follow those of `root`.
[[nodiscard]] Result<void> names_after(const std::vector<std::string_view>& root, std::string_view path,
                         std::vector<std::string_view>& names) {
    names.clear();
    append_native_components(path, names);
    if (names.size() < root.size() || !std::equal(root.begin(), root.end(), names.begin()))
        return fail(ErrorKind::data, format(tree_messages::ESCAPED_ROOT, display_path(path)));
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(root.size()));
    return {};
}

// One scan. Directories are walked depth first without recursion: `pending_` holds the paths
// still to be examined with the next one at the back, so the entries of a directory are pushed
// in reverse name order and a subdirectory's entries come off before its later siblings. This
// is exactly the order of a recursive walk, at any depth, with constant stack use.
class TreeScan {
public:
    explicit TreeScan(const std::string& root) : root_(root) { append_native_components(root_, root_components_); }

    [[nodiscard]] Result<TreeFileMap> run() && {
        PELK_TRY(push_listing(root_));
        while (!pending_.empty()) {
            std::string path = std::move(pending_.back());
            pending_.pop_back();
            PELK_TRY(examine(std::move(path)));
        }
        return std::move(files_);
    }

private:
    // The listing is read to its end and closed inside list_directory before any entry is
    // examined, so only one listing is ever open however deep the tree.
    [[nodiscard]] Result<void> push_listing(const std::string& directory) {
        PELK_ASSIGN_OR_RETURN(std::vector<std::string> names, fs::list_directory(directory));
        // std::string orders by unsigned bytes, which is the byte order of the UTF-8 names.
        std::sort(names.begin(), names.end());
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            pending_.push_back(join_relative_path(directory, *name));
        return {};
    }

    [[nodiscard]] Result<void> examine(std::string path) {
        // Reading the metadata of a device name on Windows opens the device, so such a name is
        // refused before anything else, where every other name rule waits for its file.
        PELK_TRY(check_not_device_name(entry_name(path)));
        auto metadata = fs::link_metadata(path);
        if (!metadata) return fail(on_path(std::move(metadata).error(), tree_messages::READ_METADATA, path));
        switch (metadata->kind) {
            case fs::EntryKind::link:
                return fail(ErrorKind::format, format(tree_messages::SYMBOLIC_LINK, display_path(path)));
            case fs::EntryKind::directory:
                return push_listing(path);
            case fs::EntryKind::special:
                return fail(ErrorKind::format, format(tree_messages::SPECIAL_FILE, display_path(path)));
            case fs::EntryKind::regular:
                break;
        }
        if (metadata->size > MAX_TREE_FILE_BYTES)
            return fail(ErrorKind::too_large, format(tree_messages::FILE_TOO_LARGE, display_path(path)));
        PELK_TRY(names_after(root_components_, path, names_));
        // The names are converted one by one in path order. A name holding "\" or ":" (possible
        // on POSIX, impossible on Windows) is refused here, at the position of that name, like
        // any other name the path rules refuse: a file's own name only after its size check,
        // a directory's name only when the first file below it is converted, so an empty
        // directory with such a name passes as every other empty directory does.
        PELK_ASSIGN_OR_RETURN(std::string key, canonical_relative_path_of_names(names_));
        // Files arrive almost in key order (only a directory sorts before a file whose name it
        // begins), so the end of the map is the right place for nearly every insertion.
        files_.insert_or_assign(files_.end(), std::move(key), std::move(path));
        return {};
    }

    const std::string& root_;
    std::vector<std::string_view> root_components_;
    std::vector<std::string> pending_;
    std::vector<std::string_view> names_;  // reused for every file: names below the root
    TreeFileMap files_;
};

}  // namespace

namespace {

// `examined` itself is a directory; messages name `named`.
[[nodiscard]] Result<void> check_directory_named(const std::string& examined, const std::string& named) {
    auto metadata = fs::link_metadata(examined);
    if (!metadata) return fail(on_path(std::move(metadata).error(), tree_messages::READ_DIRECTORY, named));
    if (metadata->kind != fs::EntryKind::directory)
        return fail(ErrorKind::format, format(tree_messages::DIRECTORY_REFUSED, display_path(named)));
    return {};
}

}  // namespace

Result<void> check_directory(const std::string& path) { return check_directory_named(path, path); }

Result<std::string> resolve_directory(const std::string& path) {
    auto resolved = fs::final_path(path);
    if (!resolved) {
        PELK_TRY(check_directory(path));  // the message of a missing path or one that is no directory
        return fail(on_path(std::move(resolved).error(), tree_messages::READ_DIRECTORY, path));
    }
    PELK_TRY(check_directory_named(*resolved, path));
    return std::move(*resolved);
}

Result<TreeFileMap> scan_tree(const std::string& root) { return TreeScan(root).run(); }

Result<std::vector<std::string_view>> names_below_root(std::string_view root, std::string_view path) {
    std::vector<std::string_view> root_components, names;
    append_native_components(root, root_components);
    PELK_TRY(names_after(root_components, path, names));
    return names;
}

}  // namespace pelk

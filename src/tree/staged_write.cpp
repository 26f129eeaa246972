#include "tree/staged_write.h"

#include <algorithm>
#include <utility>

#include "common/format.h"
#include "common/text.h"
#include "common/utf16.h"
#include "tree/relative_path.h"
#include "tree/tree_messages.h"

namespace pelk {
namespace {

// Where the file name begins: just after the last separator, or 0 when there is none.
std::size_t name_start(std::string_view path) {
    const auto separator = std::find_if(path.rbegin(), path.rend(), is_native_separator);
    return static_cast<std::size_t>(path.rend() - separator);
}

// The directory part of a path, without the separator before the name; "/" stays itself.
std::string parent_directory(std::string_view path) {
    const std::size_t start = name_start(path);
    if (start == 0) return {};
    return std::string(path.substr(0, start == 1 ? 1 : start - 1));
}

// The ancestors of `directory` that do not exist yet, and the directory itself if it does not,
// outermost first: what creating it will create. Fails where it cannot be told whether one
// exists.
[[nodiscard]] Result<std::vector<std::string>> missing_directories(const std::string& directory) {
    std::vector<std::string> missing;
    for (std::string dir = directory; !dir.empty(); dir = parent_directory(dir)) {
        PELK_ASSIGN_OR_RETURN(const bool exists, fs::path_exists(dir));
        if (exists) break;
        missing.push_back(dir);
        if (parent_directory(dir) == dir) break;
    }
    std::reverse(missing.begin(), missing.end());
    return missing;
}

// Whether the directory certainly stands; one that cannot be told counts as not made.
[[nodiscard]] bool certainly_exists(const std::string& directory) {
    const auto exists = fs::path_exists(directory);
    return exists && *exists;
}

}  // namespace

std::string staging_path(std::string_view destination, std::uint64_t sequence) {
    const std::size_t start = name_start(destination);
    const std::string_view name = destination.substr(start);
    std::string staged(destination.substr(0, start));
    // A leading "." starts a hidden name, not an extension: ".config" keeps all of its text.
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) {
        staged.append(name.substr(0, dot + 1));
    } else {
        staged.append(name);
        staged += '.';
    }
    return staged + format("pelk-delta-{}.tmp", sequence);
}

Result<void> check_staging_name(std::string_view relative_path, std::uint64_t sequence) {
    const std::string staged = staging_path(relative_path, sequence);
    const std::string_view name = std::string_view(staged).substr(name_start(staged));
    if (generalized_utf8_to_utf16(name).size() > MAX_FILE_NAME_UTF16_UNITS)
        return fail(ErrorKind::too_large, format(tree_messages::FILE_NAME_TOO_LONG, relative_path));
    return {};
}

bool is_staging_name(std::string_view path) {
    constexpr std::string_view MARK = ".pelk-delta-";
    constexpr std::string_view SUFFIX = ".tmp";
    std::string_view name = path.substr(name_start(path));
    if (!name.ends_with(SUFFIX)) return false;
    name.remove_suffix(SUFFIX.size());
    const auto digits = name.find_last_not_of("0123456789");
    if (digits == std::string_view::npos || digits + 1 == name.size()) return false;
    name = name.substr(0, digits + 1);
    return name.size() > MARK.size() && name.ends_with(MARK);
}

StagedFile::StagedFile(std::string destination, std::uint64_t sequence)
    : destination_(std::move(destination)), staging_(staging_path(destination_, sequence)) {}

StagedFile::~StagedFile() {
    if (!committed_) discard();
}

Result<void> StagedFile::create() {
    if (const std::string parent = parent_directory(destination_); !parent.empty()) {
        auto missing = missing_directories(parent);
        if (!missing) return fail(on_path(std::move(missing).error(), tree_messages::CREATE_DIRECTORY, parent));
        created_directories_ = std::move(*missing);
        if (auto made = fs::ensure_directories(parent); !made) {
            // Directories are made from the top down: those below the one that failed were never
            // made, and removing what was made starts at the deepest one that stands.
            while (!created_directories_.empty() && !certainly_exists(created_directories_.back()))
                created_directories_.pop_back();
            discard();
            return fail(on_path(std::move(made).error(), tree_messages::CREATE_DIRECTORY, parent));
        }
    }
    // A staging file left by an earlier run is never reused or removed; the entry stops here. A
    // path that cannot be told free is as far as creating the file gets.
    auto taken = fs::path_exists(staging_);
    if (!taken || *taken) {
        discard();
        if (!taken) return fail(on_path(std::move(taken).error(), tree_messages::CREATE, staging_));
        return fail(ErrorKind::access, format(tree_messages::TEMPORARY_FILE_EXISTS, display_path(staging_)));
    }
    auto file = fs::create_new_file(staging_);
    if (!file) {
        discard();
        return std::unexpected(std::move(file).error());
    }
    file_.emplace(std::move(*file));
    created_ = true;
    return {};
}

Result<void> StagedFile::write(ByteView piece) {
    if (!created_) PELK_TRY(create());
    if (auto written = file_->write(piece); !written) {
        discard();
        return written;
    }
    return {};
}

Result<void> StagedFile::commit() {
    if (!created_) PELK_TRY(create());
    if (auto flushed = file_->finish(); !flushed) {
        discard();
        return flushed;
    }
    // From here on the new content is complete and flushed; the old file goes with the rename
    // that puts the new one in its place.
    auto replaced = fs::rename_replacing(staging_, destination_);
    if (replaced) {
        committed_ = true;
        return {};
    }
    if (!fs::replace_needs_delete(replaced.error(), destination_)) {
        discard();
        return fail(on_path(std::move(replaced).error(), tree_messages::REPLACE, destination_));
    }
    return delete_then_rename();
}

// Where the destination cannot be replaced in one step, it is deleted first: the one moment
// without a file at the destination, which a failed rename leaves for the next run to end.
Result<void> StagedFile::delete_then_rename() {
    if (auto deleted = fs::delete_file(destination_); !deleted) {
        if (fs::name_stays(deleted.error())) {
            // The old file goes all the same once its holder closes it: the staging file stays as
            // the only copy of the content to come.
            committed_ = true;
            return fail(fs::in_use(std::move(deleted).error(), destination_));
        }
        discard();
        return fail(on_path(std::move(deleted).error(), tree_messages::REPLACE, destination_));
    }
    // Whatever the rename does, the staging file is no longer this object's to remove: it is
    // either the destination now or the only copy of the new content.
    committed_ = true;
    if (auto renamed = fs::rename_replacing(staging_, destination_); !renamed)
        return fail(on_path(std::move(renamed).error(), tree_messages::COMMIT, destination_));
    return {};
}

void StagedFile::discard() {
    if (committed_) return;
    if (created_) {
        created_ = false;
        if (!file_->remove()) return;
    }
    for (auto it = created_directories_.rbegin(); it != created_directories_.rend(); ++it)
        if (!fs::remove_empty_directory(*it)) break;
    created_directories_.clear();
}

Result<void> stage_and_commit(const std::string& destination, ByteView bytes, std::uint64_t sequence) {
    StagedFile staged(destination, sequence);
    PELK_TRY(staged.write(bytes));
    return staged.commit();
}

}  // namespace pelk

// The parts of the file-system layer that are pure rules, shared by every platform.
#include "tree/fs.h"

#include <utility>

#include "common/format.h"
#include "common/text.h"

namespace pelk::fs {

EntryKind classify_windows_attributes(std::uint32_t attributes, std::uint32_t reparse_tag) {
    // Only name-surrogate reparse points (symbolic links, junctions) name another object;
    // other reparse points, such as deduplicated or cloud-placeholder files, hold their own data.
    const bool reparse_point = (attributes & FILE_ATTRIBUTE_REPARSE_POINT_BIT) != 0;
    if (reparse_point && (reparse_tag & REPARSE_TAG_NAME_SURROGATE_BIT) != 0) return EntryKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0) return EntryKind::directory;
    return EntryKind::regular;
}

namespace {

std::string holder_text(const FileHolder& holder) {
    if (holder.name.empty()) return format("process {}", holder.process_id);
    return format("{} (process {})", holder.name, holder.process_id);
}

}  // namespace

std::string in_use_message(std::string_view path, const FileInUse& in_use) {
    std::string holders;
    for (const FileHolder& holder : in_use.holders) holders += (holders.empty() ? "" : ", ") + holder_text(holder);
    return format("installed file is in use by {}: {}", holders.empty() ? "another program" : holders, display_path(path));
}

std::string delete_error_message(std::string_view path, const DeleteError& error) {
    if (error.still_in_use) return in_use_message(path, *error.still_in_use);
    return path_error("delete", path, error.os_text);
}

// The handles move alike on both platforms; closing is each platform's own.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

ReadableFile::~ReadableFile() { close(); }

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

NewFile::~NewFile() { close(); }

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

DirectoryLock::~DirectoryLock() { release(); }

}  // namespace pelk::fs

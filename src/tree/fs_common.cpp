// The parts of the file-system layer that are pure rules, shared by every platform.
#include "tree/fs.h"

#include <utility>

#include "common/format.h"
#include "common/text.h"
#include "tree/tree_messages.h"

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
    if (holder.name.empty()) return format(tree_messages::HOLDER, holder.process_id);
    return format(tree_messages::NAMED_HOLDER, holder.name, holder.process_id);
}

}  // namespace

std::string holders_text(const FileInUse& in_use) {
    std::string holders;
    for (const FileHolder& holder : in_use.holders) {
        if (!holders.empty()) holders += tree_messages::HOLDER_SEPARATOR;
        holders += holder_text(holder);
    }
    return holders.empty() ? std::string(tree_messages::NO_HOLDER_KNOWN) : holders;
}

Error in_use(Error held, std::string_view path) {
    std::string message = format(tree_messages::IN_USE, held.detail, display_path(path));
    held.path = path;
    return with_message(std::move(held), std::move(message));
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

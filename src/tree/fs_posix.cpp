// The POSIX implementation of the file-system layer (fs.h). Only calls of POSIX itself appear
// here, and Linux's sync_file_range where the system has it, which only starts a file's
// writeback early and changes nothing a caller can see. Every call is made through the table of
// fs_posix_calls.h, so that a test can fail any one of them. A call that fails gives errno's
// error (common/os_error.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/os_error.h"
#include "common/read_all.h"
#include "common/write_all.h"
#include "tree/fs.h"
#include "tree/fs_posix_calls.h"
#include "tree/tree_messages.h"

namespace pelk::fs {
namespace {

constexpr PosixCalls REAL_CALLS = {
    .lstat = [](const char* path, struct stat* out) { return ::lstat(path, out); },
    .stat = [](const char* path, struct stat* out) { return ::stat(path, out); },
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .fstat = [](int fd, struct stat* out) { return ::fstat(fd, out); },
    .write = [](int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); },
    .fsync = [](int fd) { return ::fsync(fd); },
    .start_writeback = [](int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
        return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
        static_cast<void>(fd);
        return 0;
#endif
    },
    .close = [](int fd) { return ::close(fd); },
    .opendir = [](const char* path) { return ::opendir(path); },
    .readdir = [](DIR* listing) { return ::readdir(listing); },
    .closedir = [](DIR* listing) { return ::closedir(listing); },
    .mkdir = [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
    .unlink = [](const char* path) { return ::unlink(path); },
    .rename = [](const char* from, const char* to) { return ::rename(from, to); },
    .pread = [](int fd, void* buffer, size_t count, off_t offset) { return ::pread(fd, buffer, count, offset); },
    .rmdir = [](const char* path) { return ::rmdir(path); },
    .flock = [](int fd, int operation) { return ::flock(fd, operation); },
    .statvfs = [](const char* path, struct statvfs* out) { return ::statvfs(path, out); },
    .realpath = [](const char* path, char* resolved) { return ::realpath(path, resolved); },
};

PosixCalls live_calls = REAL_CALLS;

PosixCalls& sys() { return live_calls; }

Error error_of(int code) { return os_error(static_cast<std::uint32_t>(code)); }

EntryKind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISDIR(mode)) return EntryKind::directory;
    if (S_ISREG(mode)) return EntryKind::regular;
    return EntryKind::special;
}

// Closes the descriptor when the scope ends, whatever happened before. A close failure is not
// reported: by then the data is either flushed or the operation has already failed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { static_cast<void>(sys().close(fd_)); }
    int get() const { return fd_; }

private:
    int fd_;
};

// One system call that returns a count, made again while it fails as interrupted: the count, or
// the error of a call that failed otherwise.
template <typename Call>
[[nodiscard]] Result<std::size_t> count_uninterrupted(Call call) {
    for (;;) {
        const ssize_t count = call();
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return fail(last_os_error());
    }
}

// One read at `offset`; 0 at the end of the file.
[[nodiscard]] Result<std::size_t> read_some_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    return count_uninterrupted([&] { return sys().pread(fd, out.data(), out.size(), static_cast<off_t>(offset)); });
}

// One write call.
[[nodiscard]] Result<std::size_t> write_some(int fd, ByteView bytes) {
    return count_uninterrupted([&] { return sys().write(fd, bytes.data(), bytes.size()); });
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return sys().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that accepts a directory already standing at the path; returns 0 or the errno.
int make_one_directory(const std::string& path) {
    if (sys().mkdir(path.c_str(), 0777) == 0) return 0;
    const int code = errno;
    if (code == EEXIST && is_directory(path)) return 0;
    return code;
}

// The path without its last component and the separators before it; empty when nothing is left
// that could be missing (a single relative name, or a name directly below "/").
std::string parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    path = path.substr(0, slash);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

}  // namespace

PosixCalls& posix_calls() { return live_calls; }

const PosixCalls& real_posix_calls() { return REAL_CALLS; }

Result<LinkMetadata> link_metadata(const std::string& path) {
    struct stat st {};
    if (sys().lstat(path.c_str(), &st) != 0) return fail(last_os_error());
    return LinkMetadata{.kind = kind_of(st.st_mode), .size = static_cast<std::uint64_t>(st.st_size)};
}

Result<bool> path_exists(const std::string& path) {
    struct stat st {};
    if (sys().stat(path.c_str(), &st) == 0) return true;
    Error error = last_os_error();
    if (error.kind == ErrorKind::not_found) return false;
    return fail(std::move(error));
}

Result<std::vector<std::string>> list_directory(const std::string& path) {
    DIR* listing = sys().opendir(path.c_str());
    if (listing == nullptr) return fail(on_path(last_os_error(), tree_messages::READ_DIRECTORY, path));
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on failure; only errno tells them apart.
        errno = 0;
        const struct dirent* entry = sys().readdir(listing);
        if (entry == nullptr) {
            const int code = errno;
            static_cast<void>(sys().closedir(listing));
            if (code != 0) return fail(on_path(error_of(code), tree_messages::READ_DIRECTORY_ENTRY, path));
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
}

Result<void> ensure_directories(const std::string& path) {
    if (path.empty()) return {};
    const int first = make_one_directory(path);
    if (first == 0) return {};
    if (first != ENOENT) return fail(error_of(first));
    // Some ancestor is missing: find every missing one, then create them from the top down.
    std::vector<std::string> missing;
    for (std::string parent = parent_of(path); !parent.empty(); parent = parent_of(parent)) {
        PELK_ASSIGN_OR_RETURN(const bool exists, path_exists(parent));
        if (exists) break;
        missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (const int code = make_one_directory(*it); code != 0) return fail(error_of(code));
    if (const int code = make_one_directory(path); code != 0) return fail(error_of(code));
    return {};
}

Result<void> remove_empty_directory(const std::string& path) {
    if (sys().rmdir(path.c_str()) != 0) return fail(last_os_error());
    return {};
}

// The name goes with the unlink, whoever holds the file open.
Result<void> delete_file(const std::string& path) {
    // Unlinking needs write access to the directory only, so a read-only file goes as well.
    if (sys().unlink(path.c_str()) != 0) return fail(last_os_error());
    return {};
}

// A running program's image and a file another program holds open are replaced by rename and
// deleted by unlink all the same.
std::optional<FileInUse> find_file_in_use(const std::string&) { return std::nullopt; }

Result<std::uint64_t> free_space(const std::string& path) {
    struct statvfs volume {};
    if (sys().statvfs(path.c_str(), &volume) != 0) return fail(last_os_error());
    return std::uint64_t{volume.f_bavail} * std::uint64_t{volume.f_frsize};
}

Result<std::string> final_path(const std::string& path) {
    char* const resolved = sys().realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return fail(last_os_error());
    std::string text = resolved;
    std::free(resolved);
    return text;
}

// flock on the directory itself: the lock belongs to the open directory, which the system closes
// when the process ends, and two paths of one directory meet at its inode.
// Only flock's EWOULDBLOCK is another holder; no other failure is told as one.
Result<DirectoryLock> lock_directory(const std::string& path) {
    const auto not_held = [](Error error) {
        if (error.kind == ErrorKind::held) error.kind = ErrorKind::io;
        return fail(std::move(error));
    };
    const int fd = sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return not_held(last_os_error());
    DirectoryLock lock(fd);
    if (sys().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Error error = last_os_error();
        if (error.os_code != EWOULDBLOCK) return not_held(std::move(error));
        error.kind = ErrorKind::held;
        return fail(std::move(error));
    }
    return lock;
}

void DirectoryLock::release() {
    if (handle_ >= 0) static_cast<void>(sys().close(static_cast<int>(handle_)));
    handle_ = -1;
}

// rename replaces the destination in one step on every POSIX system.
Result<void> rename_replacing(const std::string& from, const std::string& to) {
    if (sys().rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
    return {};
}

bool replace_needs_delete(const Error&, const std::string&) { return false; }

Result<ReadableFile> open_readable(const std::string& path) {
    const int fd = sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return fail(last_os_error());
    return ReadableFile(fd);
}

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; reads of a regular file
// ignore it. The write sharing has no POSIX counterpart.
Result<ExaminedFile> open_examined(const std::string& path, WriteSharing) {
    const int fd = sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) return fail(last_os_error());
    ReadableFile file(fd);
    struct stat st {};
    if (sys().fstat(fd, &st) != 0) return fail(last_os_error());
    return ExaminedFile{
        .file = std::move(file),
        .metadata = {.kind = kind_of(st.st_mode), .size = static_cast<std::uint64_t>(st.st_size)},
        .identity = {.volume = static_cast<std::uint64_t>(st.st_dev), .file = static_cast<std::uint64_t>(st.st_ino)}};
}

void ReadableFile::close() {
    if (handle_ >= 0) static_cast<void>(sys().close(static_cast<int>(handle_)));
    handle_ = -1;
}

Result<std::size_t> ReadableFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    const int fd = static_cast<int>(handle_);
    return read_all(out, [&](std::size_t done, std::span<std::uint8_t> rest) {
        return read_some_at(fd, offset + done, rest);
    });
}

Result<NewFile> create_new_file(const std::string& path) {
    // O_EXCL with O_NOFOLLOW refuses anything at the path, a dangling link included.
    const int fd = sys().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(on_path(last_os_error(), tree_messages::CREATE, path));
    return NewFile(path, fd);
}

void NewFile::close() {
    if (handle_ >= 0) static_cast<void>(sys().close(static_cast<int>(handle_)));
    handle_ = -1;
}

// Each piece is sent on its way to the disk as soon as it is written, so that the flush at the
// end waits for little more than the last piece: on a large file that flush alone would
// otherwise write it all while the run stands still. A failure to start is no failure of the
// write; the flush reports what the disk does.
Result<void> NewFile::write(ByteView bytes) {
    const int fd = static_cast<int>(handle_);
    if (auto written = write_all(bytes, [&](ByteView rest) { return write_some(fd, rest); }); !written)
        return fail(on_path(std::move(written).error(), tree_messages::WRITE, path_));
    static_cast<void>(sys().start_writeback(fd));
    return {};
}

Result<void> NewFile::finish() {
    const int code = sys().fsync(static_cast<int>(handle_)) == 0 ? 0 : errno;
    close();
    if (code != 0) return fail(on_path(error_of(code), tree_messages::WRITE, path_));
    return {};
}

Result<void> NewFile::remove() {
    close();
    if (sys().unlink(path_.c_str()) != 0) return fail(last_os_error());
    return {};
}

Result<void> write_new_file(const std::string& path, ByteView bytes) {
    PELK_ASSIGN_OR_RETURN(NewFile file, create_new_file(path));
    PELK_TRY(file.write(bytes));
    return file.finish();
}

}  // namespace pelk::fs

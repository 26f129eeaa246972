// The counting seam over the POSIX call table. Each wrapper numbers its call, and the targeted
// one fails with errno set (or ends the process) instead of reaching the system; every other
// call goes to the real one. Descriptors and listings are mapped to the path they were opened
// with, so that a failing read or write can be traced to its file.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "common/text.h"
#include "counted_calls.h"
#include "counted_calls_numbering.h"
#include "tree/fs_posix_calls.h"

namespace pelk::testing {
namespace {

constexpr int INJECTED_ERRNO[INJECTED_ERROR_KINDS] = {EIO, ENOSPC, EACCES};

using numbering::changes_tree;

// The paths that open descriptors and listings were opened with.
struct SeamState {
    std::mutex mutex;  // guards everything below
    std::map<int, std::string> descriptors;
    std::map<const DIR*, std::string> listings;
};

SeamState& state() {
    static SeamState seam;
    return seam;
}

const fs::PosixCalls& real() { return fs::real_posix_calls(); }

std::string descriptor_path(int fd) {
    const std::lock_guard lock(state().mutex);
    const auto found = state().descriptors.find(fd);
    return found == state().descriptors.end() ? std::string() : found->second;
}

std::string listing_path(const DIR* listing) {
    const std::lock_guard lock(state().mutex);
    const auto found = state().listings.find(listing);
    return found == state().listings.end() ? std::string() : found->second;
}

void set_injected_errno() { errno = INJECTED_ERRNO[numbering::numbering().target.error_kind]; }

// Numbers one call; true when it is the targeted one, which must then fail with errno set. The
// path is worked out only for the targeted call and those after it.
template <typename PathOf>
bool targeted(const char* name, PathOf path_of, bool may_pass = false) {
    if (!numbering::number_call(name, path_of, [may_pass] { return may_pass; })) return false;
    set_injected_errno();
    return true;
}

auto named(const char* path) {
    return [path] { return std::string(path); };
}
auto of_descriptor(int fd) {
    return [fd] { return descriptor_path(fd); };
}

constexpr fs::PosixCalls COUNTED_CALLS = {
    .lstat = [](const char* path, struct stat* out) { return targeted("lstat", named(path)) ? -1 : real().lstat(path, out); },
    // path_exists and the check for a directory that mkdir found in place: a failure ends the
    // step that asked, or reads as "not a directory".
    .stat = [](const char* path, struct stat* out) {
        return targeted("stat", named(path), true) ? -1 : real().stat(path, out);
    },
    .open = [](const char* path, int flags, mode_t mode) {
        if (targeted("open", named(path))) return -1;
        if ((flags & O_CREAT) != 0) changes_tree();
        const int fd = real().open(path, flags, mode);
        if (fd >= 0) {
            const std::lock_guard lock(state().mutex);
            state().descriptors[fd] = path;
        }
        return fd;
    },
    .fstat = [](int fd, struct stat* out) { return targeted("fstat", of_descriptor(fd)) ? -1 : real().fstat(fd, out); },
    .write = [](int fd, const void* buffer, size_t count) -> ssize_t {
        return targeted("write", of_descriptor(fd)) ? -1 : (changes_tree(), real().write(fd, buffer, count));
    },
    .fsync = [](int fd) { return targeted("fsync", of_descriptor(fd)) ? -1 : (changes_tree(), real().fsync(fd)); },
    // A request to start writing, not the flush: its failure is ignored by design.
    .start_writeback = [](int fd) {
        return targeted("start_writeback", of_descriptor(fd), true) ? -1 : real().start_writeback(fd);
    },
    // A close is made once the data is flushed or the operation has failed: its failure is
    // ignored by design. The descriptor is gone either way, as close(2) leaves it.
    .close = [](int fd) {
        const bool failed = targeted("close", of_descriptor(fd), true);
        {
            const std::lock_guard lock(state().mutex);
            state().descriptors.erase(fd);
        }
        const int closed = real().close(fd);
        if (!failed) return closed;
        set_injected_errno();
        return -1;
    },
    .opendir = [](const char* path) -> DIR* {
        if (targeted("opendir", named(path))) return nullptr;
        DIR* listing = real().opendir(path);
        if (listing != nullptr) {
            const std::lock_guard lock(state().mutex);
            state().listings[listing] = path;
        }
        return listing;
    },
    .readdir = [](DIR* listing) -> struct dirent* {
        return targeted("readdir", [listing] { return listing_path(listing); }) ? nullptr : real().readdir(listing);
    },
    .closedir = [](DIR* listing) {
        const bool failed = targeted("closedir", [listing] { return listing_path(listing); }, true);
        {
            const std::lock_guard lock(state().mutex);
            state().listings.erase(listing);
        }
        const int closed = real().closedir(listing);
        if (!failed) return closed;
        set_injected_errno();
        return -1;
    },
    .mkdir = [](const char* path, mode_t mode) { return targeted("mkdir", named(path)) ? -1 : (changes_tree(), real().mkdir(path, mode)); },
    .unlink = [](const char* path) { return targeted("unlink", named(path)) ? -1 : (changes_tree(), real().unlink(path)); },
    .rename = [](const char* from, const char* to) {
        return targeted("rename", named(to)) ? -1 : (changes_tree(), real().rename(from, to));
    },
    .pread = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
        return targeted("pread", of_descriptor(fd)) ? -1 : real().pread(fd, buffer, count, offset);
    },
    .rmdir = [](const char* path) { return targeted("rmdir", named(path)) ? -1 : (changes_tree(), real().rmdir(path)); },
    .flock = [](int fd, int operation) { return targeted("flock", of_descriptor(fd)) ? -1 : real().flock(fd, operation); },
    // The free space is a help for a check the run can do without: a failure skips that check.
    .statvfs = [](const char* path, struct statvfs* out) {
        return targeted("statvfs", named(path), true) ? -1 : real().statvfs(path, out);
    },
    .realpath = [](const char* path, char* resolved) -> char* {
        return targeted("realpath", named(path)) ? nullptr : real().realpath(path, resolved);
    },
};

}  // namespace

void numbering::end_process() { ::_exit(CRASH_EXIT_CODE); }

CountedCalls::CountedCalls(CallTarget target) {
    numbering::restart(target);
    SeamState& seam = state();
    const std::lock_guard lock(seam.mutex);
    seam.descriptors.clear();
    seam.listings.clear();
    fs::posix_calls() = COUNTED_CALLS;
}

CountedCalls::~CountedCalls() { fs::posix_calls() = real(); }

std::string injected_error_text(int kind) {
    const int code = INJECTED_ERRNO[kind];
    return os_error_text(std::strerror(code), code);
}

}  // namespace pelk::testing

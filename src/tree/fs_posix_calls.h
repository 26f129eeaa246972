// The system calls of the POSIX file-system layer, reached only through one table of function
// pointers. Production code never changes the table; a test swaps single entries to inject
// faults (EINTR, ENOSPC, EACCES, ...) or to watch the calls, and puts the table back after.
// Each entry has the signature and the errno contract of the call it is named after.
#pragma once

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

namespace pelk::fs {

struct PosixCalls {
    int (*lstat)(const char* path, struct stat* out);
    int (*stat)(const char* path, struct stat* out);
    int (*open)(const char* path, int flags, mode_t mode);
    int (*fstat)(int fd, struct stat* out);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*fsync)(int fd);
    // Starts writing the file's dirty pages to disk without waiting (Linux's sync_file_range with
    // SYNC_FILE_RANGE_WRITE over the whole file; elsewhere it does nothing and succeeds).
    int (*start_writeback)(int fd);
    int (*close)(int fd);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* listing);
    int (*closedir)(DIR* listing);
    int (*mkdir)(const char* path, mode_t mode);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    int (*rmdir)(const char* path);
    int (*flock)(int fd, int operation);
    int (*statvfs)(const char* path, struct statvfs* out);
    char* (*realpath)(const char* path, char* resolved);
};

// The table in use; it starts out holding the real calls.
PosixCalls& posix_calls();

// The real calls, for a test that restores the table or forwards to them.
const PosixCalls& real_posix_calls();

}  // namespace pelk::fs

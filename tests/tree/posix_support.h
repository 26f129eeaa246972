// What POSIX-only tests of the tree layer share: objects that only POSIX file systems hold
// (links, FIFOs, sockets, sparse files), the expected OS error text for an errno, and a guard
// that puts the system-call table back after a test has swapped entries in it.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/text.h"
#include "tree/fs_posix_calls.h"

namespace pelk::testing {

inline std::string os_text(int code) { return os_error_text(std::strerror(code), code); }

inline void make_symlink(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link << ": " << std::strerror(errno);
}

inline void make_fifo(const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

// A bound Unix-domain socket leaves a socket file at the path; the descriptor is not needed.
inline void make_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    ::close(fd);
}

// A file of `size` bytes that takes no disk space: a size limit is checked without writing it.
inline void make_sparse_file(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
    ::close(fd);
}

// Restores the whole system-call table when the test's scope ends.
class ScopedCalls {
public:
    ScopedCalls() : saved_(fs::posix_calls()) {}
    ~ScopedCalls() { fs::posix_calls() = saved_; }
    ScopedCalls(const ScopedCalls&) = delete;
    ScopedCalls& operator=(const ScopedCalls&) = delete;
    fs::PosixCalls& calls() { return fs::posix_calls(); }

private:
    fs::PosixCalls saved_;
};

}  // namespace pelk::testing

/*
 * Swaps the table's statvfs for one that reports the requested byte count for every path, and puts
 * the real one back on destruction.
 */
#include "tree/free_space_override.h"

#include "tree/fs_posix_calls.h"

namespace pelk::testing {
namespace {

std::uint64_t reported = 0;

}  // namespace

FreeSpaceOverride::FreeSpaceOverride(std::uint64_t free_bytes) {
    reported = free_bytes;
    fs::posix_calls().statvfs = [](const char*, struct statvfs* out) {
        *out = {};
        // With one-byte fragments, f_bavail is the free space in bytes.
        out->f_frsize = 1;
        out->f_bsize = 1;
        out->f_bavail = static_cast<fsblkcnt_t>(reported);
        return 0;
    };
}

FreeSpaceOverride::~FreeSpaceOverride() { fs::posix_calls().statvfs = fs::real_posix_calls().statvfs; }

}  // namespace pelk::testing

/*
 * Swaps the table's GetDiskFreeSpaceExW for one that answers with the requested byte count, and
 * puts the real one back on destruction.
 */
#include "tree/free_space_override.h"

#include "tree/fs_win32_calls.h"

namespace pelk::testing {
namespace {

// Kept outside the object because the replacement lambda captures nothing.
std::uint64_t reported = 0;

}  // namespace

FreeSpaceOverride::FreeSpaceOverride(std::uint64_t free_bytes) {
    reported = free_bytes;
    fs::win32_calls().GetDiskFreeSpaceExW = [](LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                               PULARGE_INTEGER total_free) -> BOOL {
        // The Windows call lets a caller pass null for a figure it does not want.
        if (available != nullptr) available->QuadPart = reported;
        if (total != nullptr) total->QuadPart = reported;
        if (total_free != nullptr) total_free->QuadPart = reported;
        return TRUE;
    };
}

FreeSpaceOverride::~FreeSpaceOverride() {
    fs::win32_calls().GetDiskFreeSpaceExW = fs::real_win32_calls().GetDiskFreeSpaceExW;
}

}  // namespace pelk::testing

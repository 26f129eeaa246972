// The processor count on Windows: the process's affinity mask within its processor group.
#include "common/processor_count.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace pelk {

unsigned usable_processor_count() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace pelk

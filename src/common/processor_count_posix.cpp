// The processor count on Linux and other POSIX systems.
#include "common/processor_count.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace pelk {

unsigned usable_processor_count() {
#ifdef CPU_COUNT
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace pelk

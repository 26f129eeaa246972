// How many processors this process may run on: those of its affinity mask (a process confined to
// two processors of a larger machine, by its parent, a job object or a container, sees two),
// else the machine's count. At least 1.
#pragma once

namespace pelk {

[[nodiscard]] unsigned usable_processor_count();

}  // namespace pelk

#include "codec/bzip2_block_memory.h"

#include <algorithm>
#include <new>

namespace pelk {

void* Bzip2BlockMemory::allocate(void* opaque, int items, int size) {
    if (items < 0 || size < 0) return nullptr;
    return static_cast<Bzip2BlockMemory*>(opaque)->take(static_cast<std::size_t>(items) * static_cast<std::size_t>(size));
}

void Bzip2BlockMemory::release(void* opaque, void* address) {
    static_cast<Bzip2BlockMemory*>(opaque)->give_back(address);
}

// An area of the same size that an earlier block gave back, or a new one.
void* Bzip2BlockMemory::take(std::size_t size) {
    std::lock_guard lock(mutex_);
    const auto reusable = std::find_if(free_.begin(), free_.end(), [&](const Area& area) { return area.size == size; });
    if (reusable != free_.end()) {
        in_use_.push_back(std::move(*reusable));
        free_.erase(reusable);
    } else {
        std::unique_ptr<std::byte[]> bytes(new (std::nothrow) std::byte[std::max<std::size_t>(size, 1)]);
        if (!bytes) return nullptr;
        in_use_.push_back(Area{size, std::move(bytes)});
    }
    return in_use_.back().bytes.get();
}

void Bzip2BlockMemory::give_back(void* address) {
    std::lock_guard lock(mutex_);
    const auto used = std::find_if(in_use_.begin(), in_use_.end(), [&](const Area& area) { return area.bytes.get() == address; });
    if (used == in_use_.end()) return;
    free_.push_back(std::move(*used));
    in_use_.erase(used);
}

}  // namespace pelk

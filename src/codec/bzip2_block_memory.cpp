/*
 * Moves areas between an in-use and a free list under one mutex; no area is released before the
 * pool itself is destroyed.
 */
#include "codec/bzip2_block_memory.h"

#include <algorithm>
#include <new>

namespace pelk {

void* Bzip2BlockMemory::take(std::size_t size) {
    std::lock_guard lock(mutex_);
    auto reusable = free_.end();
    // Best fit: with areas of 600 and 2400 free, a request for 500 takes the 600.
    for (auto area = free_.begin(); area != free_.end(); ++area)
        if (area->size >= size && (reusable == free_.end() || area->size < reusable->size)) reusable = area;
    if (reusable != free_.end()) {
        // Only the owning pointer moves, so the area keeps its address and give_back can find it.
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

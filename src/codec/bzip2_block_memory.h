// The memory libbz2 asks for while it decodes one block: its state and its table of 4 bytes per
// byte of block size (2.4 MB at level 6). A parallel reader decodes block after block on fresh
// threads; were each block's table taken from the general heap, every thread would leave
// megabytes behind in a heap of its own. Taken from here, the same few tables serve every block
// of a stream, and go back to the system when the reader goes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace pelk {

class Bzip2BlockMemory {
public:
    Bzip2BlockMemory() = default;
    Bzip2BlockMemory(const Bzip2BlockMemory&) = delete;
    Bzip2BlockMemory& operator=(const Bzip2BlockMemory&) = delete;

    // libbz2's bzalloc and bzfree, with `opaque` pointing to a Bzip2BlockMemory that outlives
    // every stream using them. allocate returns null when memory runs out, as libbz2 expects.
    static void* allocate(void* opaque, int items, int size);
    static void release(void* opaque, void* address);

private:
    struct Area {
        std::size_t size;
        std::unique_ptr<std::byte[]> bytes;
    };

    void* take(std::size_t size);
    void give_back(void* address);

    std::mutex mutex_;
    std::vector<Area> in_use_;
    std::vector<Area> free_;
};

}  // namespace pelk

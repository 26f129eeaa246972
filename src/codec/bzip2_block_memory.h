// The memory the block decoder needs: its symbols (a byte per byte of block size) and, while it
// undoes the sort, two tables of 4 bytes per symbol (2.4 MB each at level 6). A parallel reader
// decodes block after block on fresh threads; were these taken from the general heap, every
// thread would leave megabytes behind in a heap of its own. Taken from here, the same few areas
// serve every block of a stream, and go back to the system when the reader goes.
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

    // An area of at least `size` bytes (the smallest one given back that fits, or a new one),
    // uninitialised; null when memory runs out. Every area goes back through give_back.
    [[nodiscard]] void* take(std::size_t size);
    void give_back(void* address);

private:
    struct Area {
        std::size_t size;
        std::unique_ptr<std::byte[]> bytes;
    };

    std::mutex mutex_;
    std::vector<Area> in_use_;
    std::vector<Area> free_;
};

}  // namespace pelk

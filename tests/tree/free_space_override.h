// The free space that the file-system layer reports, set by a test through the layer's call table
// for as long as the object lives; the real call comes back after. One interface, one
// implementation per platform.
#pragma once

#include <cstdint>

namespace pelk::testing {

class FreeSpaceOverride {
public:
    explicit FreeSpaceOverride(std::uint64_t free_bytes);
    ~FreeSpaceOverride();
    FreeSpaceOverride(const FreeSpaceOverride&) = delete;
    FreeSpaceOverride& operator=(const FreeSpaceOverride&) = delete;
};

}  // namespace pelk::testing

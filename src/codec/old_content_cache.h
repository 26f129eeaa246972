// The old content as the patch decoder reads it: through a bounded cache of pages when it lies in
// a file, directly when it lies in memory. A patch's records seek anywhere in the old content, but
// mostly move forward a little at a time, so recently read pages serve most reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/byte_stream.h"
#include "common/bytes.h"
#include "codec/patch_failure.h"

namespace pelk {

class OldContentCache {
public:
    // The cache holds at most `page_count` pages of `page_bytes` each. `source` must outlive it.
    OldContentCache(ByteSource& source, std::size_t page_bytes, std::size_t page_count);

    [[nodiscard]] std::uint64_t size() const { return size_; }

    // Between 1 and `wanted` bytes of the old content from `offset` on, which must lie below
    // size(); the view stays valid until the next call. Fails as I/O with the source's message, or
    // as data with SHORT_READ when the source ends before size() (a file that shrank).
    [[nodiscard]] Decoded<ByteView> view(std::uint64_t offset, std::size_t wanted);

    // Fills `out` with the old content from `offset` on, which must lie below size(), straight
    // from the source and past the pages: a long run is read once, in one call, and leaves the
    // pages to the short runs around it. Fails as view does.
    [[nodiscard]] Decoded<void> read_past_pages(std::uint64_t offset, std::span<std::uint8_t> out);

private:
    struct Page {
        std::uint64_t number = UINT64_MAX;  // none
        std::size_t filled = 0;
    };

    [[nodiscard]] Decoded<std::size_t> read_source(std::uint64_t offset, std::span<std::uint8_t> out);

    ByteSource& source_;
    std::uint64_t size_;
    ByteView memory_;
    std::size_t page_bytes_;
    std::vector<Page> pages_;
    std::unique_ptr<std::uint8_t[]> storage_;  // page slot i at i * page_bytes_
};

}  // namespace pelk

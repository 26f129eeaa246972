// The old content as the patch decoder reads it: through a bounded cache of pages when it lies in
// a file, directly when it lies in memory. A patch's records seek anywhere in the old content, but
// mostly move forward a little at a time, so recently read pages serve most reads. The short runs
// of many records can also be gathered at once, in order of their place in the old content: runs
// scattered over the whole file then cost one sweep over it instead of a read each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

class OldContentCache {
public:
    // The cache holds at most `page_count` pages of `page_bytes` each. `source` must outlive it.
    OldContentCache(ByteSource& source, std::size_t page_bytes, std::size_t page_count);

    [[nodiscard]] std::uint64_t size() const { return size_; }
    // True when the content lies in memory: views of it cost nothing, and nothing is gathered.
    [[nodiscard]] bool in_memory() const { return !memory_.empty(); }

    // Between 1 and `wanted` bytes of the old content from `offset` on, which must lie below
    // size(); the view stays valid until the next call. Fails with the source's error, unchanged, or
    // as data with SHORT_READ when the source ends before size() (a file that shrank).
    [[nodiscard]] Result<ByteView> view(std::uint64_t offset, std::size_t wanted);

    // Fills `out` with the old content from `offset` on, which must lie below size(), straight
    // from the source and past the pages: a long run is read once, in one call, and leaves the
    // pages to the short runs around it. Fails as view does.
    [[nodiscard]] Result<void> read_past_pages(std::uint64_t offset, std::span<std::uint8_t> out);

    // One run of the old content to gather: `length` bytes from `offset`, which lie below size(),
    // to be held at `slot` of the gathered bytes; `gathered` tells whether they are there.
    struct Run {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t slot = 0;
        std::uint32_t tag = 0;  // the caller's own number for the run
        bool gathered = false;
    };

    // Copies each of `runs` into `into` at its slot, reading the content in order of offset, in
    // sweeps of up to SWEEP_BYTES (decoder_settings.h) over runs that lie close together (one read
    // serves them all). Sorts `runs` by offset. A read that fails or comes short ends the
    // gathering: the runs from there on stay ungathered, and reading them through view or
    // read_past_pages reports the fault where a record meets it. Only for a source not in memory.
    void gather(std::span<Run> runs, std::span<std::uint8_t> into);

private:
    struct Page {
        std::uint64_t number = UINT64_MAX;  // none
        std::size_t filled = 0;
    };

    [[nodiscard]] Result<std::size_t> read_source(std::uint64_t offset, std::span<std::uint8_t> out);
    [[nodiscard]] bool load_sweep(std::span<const Run> runs, std::uint64_t from);

    ByteSource& source_;
    std::uint64_t size_;
    ByteView memory_;
    std::size_t page_bytes_;
    std::vector<Page> pages_;
    std::unique_ptr<std::uint8_t[]> storage_;  // page slot i at i * page_bytes_
    std::unique_ptr<std::uint8_t[]> sweep_;    // the content from sweep_start_ on, sweep_filled_ bytes
    std::uint64_t sweep_start_ = 0;
    std::size_t sweep_filled_ = 0;
};

}  // namespace pelk

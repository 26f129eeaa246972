// A source that is not in memory as far as its readers can tell, so the decoders take the path
// they take for files: pieces read into windows, the old content through its page cache.
#pragma once

#include <cstdint>
#include <span>

#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"

namespace pelk::fuzz {

class StreamedSource final : public ByteSource {
public:
    explicit StreamedSource(ByteView bytes) : memory_(bytes) {}
    std::uint64_t size() const override { return memory_.size(); }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        return memory_.read_at(offset, out);
    }

private:
    MemorySource memory_;
};

}  // namespace pelk::fuzz

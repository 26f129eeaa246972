// The two ends of a data path that does not hold whole files: a source read at any offset and a
// sink that takes output in pieces, in order. The decoder works against these, so it never needs
// to know whether the bytes live in memory or in a file, nor where its output goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The number of bytes the source holds, as known when it was opened.
    [[nodiscard]] virtual std::uint64_t size() const = 0;

    // Fills `out` with the bytes from `offset` on and returns how many it filled: fewer than asked
    // only where the source ends, 0 at or past its end. Fails with the error of the failed read,
    // its message worded (it names what was being read), and never of kind format, data or limit:
    // those name faults of the content, which whoever reads the source judges.
    [[nodiscard]] virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

    // All of the source when it lies in memory already, so that readers can skip copying; empty
    // for a source that must be read.
    [[nodiscard]] virtual ByteView in_memory() const { return {}; }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Takes the next piece of output. Fails with the error of the failed write, its message
    // worded, and never of kind format, data or limit, as a source's.
    [[nodiscard]] virtual Result<void> write(ByteView piece) = 0;
};

// A source over bytes in memory, which must outlive it.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t count = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
        std::memcpy(out.data(), bytes_.data() + offset, count);
        return count;
    }
    ByteView in_memory() const override { return bytes_; }

private:
    ByteView bytes_;
};

// A sink that collects the output in memory.
class MemorySink final : public ByteSink {
public:
    Result<void> write(ByteView piece) override {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return {};
    }
    Bytes bytes;
};

}  // namespace pelk

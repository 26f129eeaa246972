// One bzip2 compressor that collects its compressed stream in memory.
#pragma once

#include <bzlib.h>

#include <cstddef>

#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

class Bzip2Writer {
public:
    // Blocks of up to `level` (1 to 9) x 100,000 bytes, at libbz2's default work factor. A setup
    // that libbz2 refuses is reported by the first write or finish.
    explicit Bzip2Writer(int level);
    ~Bzip2Writer();
    Bzip2Writer(const Bzip2Writer&) = delete;
    Bzip2Writer& operator=(const Bzip2Writer&) = delete;

    // Compresses more input. libbz2 fails here only for want of memory (io, "bzip2: out of
    // memory") or for a fault of the calls made to it (io, "bzip2: compression failed"), never for
    // the input; the writer is spent after a failure.
    [[nodiscard]] Result<void> write(ByteView bytes);
    // Ends the stream and hands over the compressed bytes; the writer is spent afterwards. Fails as
    // write does.
    [[nodiscard]] Result<Bytes> finish();

private:
    [[nodiscard]] Result<void> run(int action);

    static constexpr std::size_t MIN_ROOM = 64 * 1024;

    bz_stream stream_{};
    int setup_ = BZ_OK;  // libbz2's answer to the setup
    Bytes output_;
    std::size_t used_ = 0;
};

}  // namespace pelk

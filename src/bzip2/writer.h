// One bzip2 compressor that collects its compressed stream in memory.
#pragma once

#include <bzlib.h>

#include <cstddef>

#include "common/bytes.h"

namespace pelk {

class Bzip2Writer {
public:
    // Blocks of up to `level` (1 to 9) x 100,000 bytes, at libbz2's default work factor.
    explicit Bzip2Writer(int level);
    ~Bzip2Writer();
    Bzip2Writer(const Bzip2Writer&) = delete;
    Bzip2Writer& operator=(const Bzip2Writer&) = delete;

    // Compresses more input. libbz2 can fail here only for a bug in the calls made to it or a
    // failed allocation; neither leaves a stream worth returning, so either ends the process.
    void write(ByteView bytes);
    // Ends the stream and hands over the compressed bytes; the writer is spent afterwards. Ends
    // the process on a libbz2 failure, as write does.
    [[nodiscard]] Bytes finish();

private:
    void run(int action);

    static constexpr std::size_t MIN_ROOM = 64 * 1024;

    bz_stream stream_{};
    Bytes output_;
    std::size_t used_ = 0;
};

}  // namespace pelk

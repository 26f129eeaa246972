// One bzip2 compressor at the patch settings (block size 6, work factor 30) that collects its
// compressed stream in memory.
#pragma once

#include <bzlib.h>

#include <cstddef>

#include "common/bytes.h"

namespace pelk {

inline constexpr int BZIP2_BLOCK_SIZE = 6;  // blocks of up to 6 x 100,000 bytes
inline constexpr int BZIP2_WORK_FACTOR = 30;

class Bzip2Writer {
public:
    Bzip2Writer();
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

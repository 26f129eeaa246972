// Reads one bzip2 stream out of a compressed byte range, as far as the caller asks and no
// further: nothing is decompressed ahead of a read, and a range that is never read is never
// examined. Bytes that follow the stream's end-of-stream marker inside the range are ignored.
#pragma once

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

class Bzip2StreamReader {
public:
    // `compressed` must outlive the reader. Nothing is set up or decompressed before a read.
    explicit Bzip2StreamReader(ByteView compressed) : input_(compressed) {}
    ~Bzip2StreamReader();
    Bzip2StreamReader(const Bzip2StreamReader&) = delete;
    Bzip2StreamReader& operator=(const Bzip2StreamReader&) = delete;

    // Fills `out` and returns its size, or returns fewer bytes only because the stream ended
    // there (0 once it has ended). Fails with one of the bzip2 texts of patch_failure.h when
    // the range does not hold a sound stream up to the bytes asked for, or when libbz2, which
    // looks a little past them (at the end of a run of bytes, the next block's header and
    // tables, the end-of-stream CRC), finds a fault there. A failure is final and every
    // later read returns it again. libbz2 running out of memory is no fault of the stream: it
    // throws std::bad_alloc, as any failed allocation does.
    [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> out);

    // Fills `out` whole, or fails; "failed to fill whole buffer" when the stream ends first.
    [[nodiscard]] Result<void> read_exact(std::span<std::uint8_t> out);

private:
    // Sets libbz2 up, at the first read that asks for bytes. Fails with CORRUPT_BZIP2 when libbz2
    // refuses its arguments (it does not for the ones given here); throws as read does.
    [[nodiscard]] Result<void> start();
    void feed_input();
    Result<std::size_t> stop(std::string_view failure);

    ByteView input_;
    std::size_t fed_ = 0;  // bytes of `input_` handed to the decompressor so far
    bz_stream stream_{};
    bool started_ = false;
    bool ended_ = false;
    std::string_view failure_;  // empty while the stream is sound
};

}  // namespace pelk

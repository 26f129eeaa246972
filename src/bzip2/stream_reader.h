// Reads one bzip2 stream out of a compressed byte range, as far as the caller asks and no
// further: nothing is decompressed ahead of a read, and a range that is never read is never
// examined. Bytes that follow the stream's end-of-stream marker inside the range are ignored.
// The compressed bytes are read from their source in pieces as the stream needs them.
#pragma once

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bzip2/failure.h"
#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"
#include "common/source_window.h"

namespace pelk {

class Bzip2StreamReader {
public:
    // The range [offset, offset + length) of `source`, which must outlive the reader. Nothing is
    // set up, read or decompressed before a read.
    Bzip2StreamReader(ByteSource& source, std::uint64_t offset, std::uint64_t length);
    ~Bzip2StreamReader();
    Bzip2StreamReader(const Bzip2StreamReader&) = delete;
    Bzip2StreamReader& operator=(const Bzip2StreamReader&) = delete;

    // Fills `out` and returns its size, or returns fewer bytes only because the stream ended
    // there (0 once it has ended). Fails as data with one of the texts of bzip2/failure.h when
    // the range does not hold a sound stream up to the bytes asked for, or when libbz2, which
    // looks a little past them (at the end of a run of bytes, the next block's header and
    // tables, the end-of-stream CRC), finds a fault there, or as I/O with the source's own message
    // when reading the compressed bytes fails. A failure is final and every later read returns it again. libbz2 running out of memory is no fault of the stream: it
    // throws std::bad_alloc, as any failed allocation does.
    [[nodiscard]] bzip2::ReadResult<std::size_t> read(std::span<std::uint8_t> out);

    // Fills `out` whole, or fails; "failed to fill whole buffer" when the stream ends first.
    [[nodiscard]] bzip2::ReadResult<void> read_exact(std::span<std::uint8_t> out);

private:
    // Sets libbz2 up, at the first read that asks for bytes. Fails with CORRUPT_BZIP2 when libbz2
    // refuses its arguments (it does not for the ones given here); throws as read does.
    [[nodiscard]] bzip2::ReadResult<void> start();
    [[nodiscard]] bzip2::ReadResult<void> feed_input();
    std::unexpected<bzip2::ReadError> stop(std::unexpected<bzip2::ReadError> failure);

    SourceWindow input_;
    bz_stream stream_{};
    bool started_ = false;
    bool ended_ = false;
    std::optional<bzip2::ReadError> failure_;  // none while the stream is sound
};

}  // namespace pelk

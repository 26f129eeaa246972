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
    // there (0 once it has ended). Fails as data with one of the texts of bzip2_messages.h when
    // the range does not hold a sound stream up to the bytes asked for, or when libbz2, which
    // looks a little past them (at the end of a run of bytes, the next block's header and
    // tables, the end-of-stream CRC), finds a fault there; as io with OUT_OF_MEMORY when libbz2
    // cannot have the memory it needs, which is no fault of the stream; or with the source's
    // error, unchanged, when reading the compressed bytes fails. A failure is final and every
    // later read returns it again.
    [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> out);

    // Fills `out` whole, or fails; "failed to fill whole buffer" when the stream ends first.
    [[nodiscard]] Result<void> read_exact(std::span<std::uint8_t> out);

private:
    // Sets libbz2 up, at the first read that asks for bytes. Fails as read does for libbz2's
    // answer (it refuses none of the arguments given here).
    [[nodiscard]] Result<void> start();
    [[nodiscard]] Result<void> feed_input();
    std::unexpected<Error> stop(Error failure);

    SourceWindow input_;
    bz_stream stream_{};
    bool started_ = false;
    bool ended_ = false;
    std::optional<Error> failure_;  // none while the stream is sound
};

}  // namespace pelk

#include "bzip2/stream_reader.h"

#include <algorithm>
#include <climits>
#include <string>

#include "bzip2/bzip2_messages.h"

namespace pelk {
namespace {

// libbz2 counts its buffers in `unsigned int`; a larger span is handed over this much at a time.
constexpr std::size_t MAX_SPAN_PER_CALL = UINT_MAX;

// Compressed bytes are read from a file in pieces of this size.
constexpr std::size_t INPUT_READ_BYTES = std::size_t{64} << 10;

// A fault of the stream itself.
[[nodiscard]] Error unsound(std::string_view text) { return make_error(ErrorKind::data, std::string(text)); }

// The error of a libbz2 return code other than BZ_OK and BZ_STREAM_END.
[[nodiscard]] Error stream_failure(int code) {
    switch (code) {
        case BZ_DATA_ERROR_MAGIC:
            return unsound(bzip2_messages::NOT_BZIP2);
        case BZ_MEM_ERROR:
            // Running out of memory is no fault of the stream.
            return make_error(ErrorKind::io, std::string(bzip2_messages::OUT_OF_MEMORY));
        default:
            // BZ_DATA_ERROR; the parameter and sequence errors cannot happen with the calls
            // made here, and would mean the stream cannot be trusted either.
            return unsound(bzip2_messages::CORRUPT);
    }
}

}  // namespace

Bzip2StreamReader::Bzip2StreamReader(ByteSource& source, std::uint64_t offset, std::uint64_t length)
    : input_(source, offset, length) {}

Bzip2StreamReader::~Bzip2StreamReader() {
    if (started_) BZ2_bzDecompressEnd(&stream_);
}

Result<void> Bzip2StreamReader::start() {
    const int code = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (code != BZ_OK) return stop(stream_failure(code));
    started_ = true;
    return {};
}

// Called once libbz2 has taken all it was given, so the bytes it took can be let go.
Result<void> Bzip2StreamReader::feed_input() {
    if (input_.bytes().empty()) {
        if (auto got = input_.extend(INPUT_READ_BYTES); !got) return fail(std::move(got).error());
    }
    const ByteView piece = input_.bytes().first(std::min(input_.bytes().size(), MAX_SPAN_PER_CALL));
    // libbz2 never writes through next_in; its declaration just predates const.
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(piece.data()));
    stream_.avail_in = static_cast<unsigned int>(piece.size());
    // What is handed over counts as taken: the window's next bytes come after it.
    input_.drop_before(input_.start() + piece.size());
    return {};
}

std::unexpected<Error> Bzip2StreamReader::stop(Error failure) {
    failure_ = failure;
    return fail(std::move(failure));
}

Result<std::size_t> Bzip2StreamReader::read(std::span<std::uint8_t> out) {
    if (failure_) return fail(*failure_);
    if (out.empty() || ended_) return 0;
    if (!started_) PELK_TRY(start());

    std::size_t filled = 0;
    while (filled < out.size()) {
        if (stream_.avail_in == 0) {
            if (auto fed = feed_input(); !fed) return stop(std::move(fed).error());
        }
        const unsigned int room = static_cast<unsigned int>(std::min(out.size() - filled, MAX_SPAN_PER_CALL));
        const unsigned int offered = stream_.avail_in;
        stream_.next_out = reinterpret_cast<char*>(out.data() + filled);
        stream_.avail_out = room;
        const int code = BZ2_bzDecompress(&stream_);
        filled += room - stream_.avail_out;
        if (code == BZ_STREAM_END) {
            ended_ = true;
            break;
        }
        if (code != BZ_OK) return stop(stream_failure(code));
        // With all input taken and nothing gained, the stream can only be cut short.
        const bool progressed = stream_.avail_out != room || stream_.avail_in != offered;
        if (!progressed && stream_.avail_in == 0 && input_.complete() && input_.bytes().empty())
            return stop(unsound(bzip2_messages::TRUNCATED));
    }
    return filled;
}

Result<void> Bzip2StreamReader::read_exact(std::span<std::uint8_t> out) {
    PELK_ASSIGN_OR_RETURN(const std::size_t filled, read(out));
    if (filled != out.size()) return fail(unsound(bzip2_messages::SHORT_READ));
    return {};
}

}  // namespace pelk

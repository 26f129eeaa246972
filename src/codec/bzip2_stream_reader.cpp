#include "codec/bzip2_stream_reader.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "codec/patch_failure.h"

namespace pelk {
namespace {

// libbz2 counts its buffers in `unsigned int`; larger spans are handed over in pieces.
constexpr std::size_t MAX_PIECE = UINT_MAX;

std::string_view failure_text(int code) {
    switch (code) {
        case BZ_DATA_ERROR_MAGIC:
            return patch_failure::NOT_BZIP2;
        case BZ_MEM_ERROR:
            // Running out of memory is no fault of the patch; it ends the process like any
            // other failed allocation would.
            throw std::bad_alloc();
        default:
            // BZ_DATA_ERROR; the parameter and sequence errors cannot happen with the calls
            // made here, and would mean the stream cannot be trusted either.
            return patch_failure::CORRUPT_BZIP2;
    }
}

}  // namespace

Bzip2StreamReader::~Bzip2StreamReader() {
    if (started_) BZ2_bzDecompressEnd(&stream_);
}

Result<void> Bzip2StreamReader::start() {
    const int code = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (code != BZ_OK) return fail(std::string(failure_text(code)));
    started_ = true;
    return {};
}

void Bzip2StreamReader::feed_input() {
    const std::size_t piece = std::min(input_.size() - fed_, MAX_PIECE);
    // libbz2 never writes through next_in; its declaration just predates const.
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input_.data() + fed_));
    stream_.avail_in = static_cast<unsigned int>(piece);
    fed_ += piece;
}

Result<std::size_t> Bzip2StreamReader::stop(std::string_view failure) {
    failure_ = failure;
    return fail(std::string(failure));
}

Result<std::size_t> Bzip2StreamReader::read(std::span<std::uint8_t> out) {
    if (!failure_.empty()) return fail(std::string(failure_));
    if (out.empty() || ended_) return 0;
    if (!started_) PELK_TRY(start());

    std::size_t filled = 0;
    while (filled < out.size()) {
        if (stream_.avail_in == 0) feed_input();
        const unsigned int room = static_cast<unsigned int>(std::min(out.size() - filled, MAX_PIECE));
        const unsigned int offered = stream_.avail_in;
        stream_.next_out = reinterpret_cast<char*>(out.data() + filled);
        stream_.avail_out = room;
        const int code = BZ2_bzDecompress(&stream_);
        filled += room - stream_.avail_out;
        if (code == BZ_STREAM_END) {
            ended_ = true;
            break;
        }
        if (code != BZ_OK) return stop(failure_text(code));
        // With all input taken and nothing gained, the stream can only be cut short.
        const bool progressed = stream_.avail_out != room || stream_.avail_in != offered;
        if (!progressed && stream_.avail_in == 0 && fed_ == input_.size())
            return stop(patch_failure::TRUNCATED_STREAM);
    }
    return filled;
}

Result<void> Bzip2StreamReader::read_exact(std::span<std::uint8_t> out) {
    PELK_ASSIGN_OR_RETURN(const std::size_t filled, read(out));
    if (filled != out.size()) return fail(std::string(patch_failure::SHORT_READ));
    return {};
}

}  // namespace pelk

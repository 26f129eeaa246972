#include "bzip2/writer.h"

#include <algorithm>
#include <string>

#include "bzip2/bzip2_messages.h"

namespace pelk {

namespace {

// libbz2 reports only a failed allocation or a fault of the calls made to it (bad parameters,
// calls out of order) while compressing into memory; neither leaves a stream worth returning.
[[nodiscard]] std::unexpected<Error> compression_failure(int code) {
    return fail(ErrorKind::io, std::string(code == BZ_MEM_ERROR ? bzip2_messages::OUT_OF_MEMORY
                                                                : bzip2_messages::COMPRESSION_FAILED));
}

}  // namespace

Bzip2Writer::Bzip2Writer(int level) : setup_(BZ2_bzCompressInit(&stream_, level, 0, 0)) {}

Bzip2Writer::~Bzip2Writer() {
    if (setup_ == BZ_OK) BZ2_bzCompressEnd(&stream_);
}

Result<void> Bzip2Writer::write(ByteView bytes) {
    constexpr std::size_t MAX_INPUT_PER_CALL = std::size_t{1} << 30;  // avail_in is an unsigned int
    while (!bytes.empty()) {
        const ByteView piece = bytes.first(std::min(bytes.size(), MAX_INPUT_PER_CALL));
        // libbz2 never writes through next_in; its declaration just lacks the const.
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(piece.data()));
        stream_.avail_in = static_cast<unsigned>(piece.size());
        PELK_TRY(run(BZ_RUN));
        bytes = bytes.subspan(piece.size());
    }
    return {};
}

Result<Bytes> Bzip2Writer::finish() {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    PELK_TRY(run(BZ_FINISH));
    output_.resize(used_);
    output_.shrink_to_fit();  // the caller may hold many of these at once
    return std::move(output_);
}

// Drives the compressor until it has taken all input (BZ_RUN) or closed the stream
// (BZ_FINISH). The output buffer grows ahead of the compressor; only `used_` bytes are real.
Result<void> Bzip2Writer::run(int action) {
    if (setup_ != BZ_OK) return compression_failure(setup_);
    for (;;) {
        if (output_.size() - used_ < MIN_ROOM) output_.resize(std::max(output_.size() * 2, used_ + MIN_ROOM));
        stream_.next_out = reinterpret_cast<char*>(output_.data() + used_);
        stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(output_.size() - used_, 1u << 30));
        const unsigned room = stream_.avail_out;
        const int status = BZ2_bzCompress(&stream_, action);
        used_ += room - stream_.avail_out;
        if (action == BZ_RUN) {
            if (status != BZ_RUN_OK) return compression_failure(status);
            if (stream_.avail_in == 0) return {};
        } else if (status == BZ_STREAM_END) {
            return {};
        } else if (status != BZ_FINISH_OK) {
            return compression_failure(status);
        }
    }
}

}  // namespace pelk

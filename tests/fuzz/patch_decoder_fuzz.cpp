// Fuzz target: the patch decoder on (output limit, old content, patch), three parts of the
// input (fuzz_input.h); the limit is decimal text, capped at MAX_LIMIT so that a patch that
// expands a few bytes into gigabytes stays within the run's memory.
//
// Properties:
// - the output never passes the limit, in either form of the decoder, and the streaming form
//   (sources that are not in memory, decoded by one decoder that serves every input of the run,
//   as one serves every patch of an apply run) and the whole-buffer form (a decoder of its own)
//   give the same result;
// - the result agrees with a small, slow reference decoder below, which performs the meaning of
//   the records directly over libbz2 decompressing each block from the whole buffer.
//
// "Agrees" is exact where the two are meant to behave alike: the same bytes on success, the same
// header text, the same limit text, the same record or block text. Two differences are intended
// and allowed, each only in one direction:
// - the record budget: the decoder refuses a record beyond what the output so far can need
//   (CORRUPT_BZIP2); the reference follows the same rule but reports it as an outcome of its
//   own, so a sound patch can never be refused by it;
// - look-ahead: libbz2 inside the decoder's stream readers reads a little past the bytes asked
//   for (the rest of a block, the next block's header, the end-of-stream CRC) and the parallel
//   reader decodes whole blocks ahead, so the decoder may fail with a bzip2 text earlier than
//   the reference. That is allowed only when the same block, decompressed further by the
//   reference, really ends in that text.
// The output limit is not one of these: both check it at the same points (before a record's X
// bytes, then before its Y bytes) and report it as an outcome of its own, so it must match
// exactly. The 2 GiB cap of apply is such a limit chosen by the caller (the entry's new size, at
// most 2 GiB); here the limit comes from the input instead, up to MAX_LIMIT. The header's new
// size is consulted by neither.
#include <bzlib.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "codec/bsdiff_format.h"
#include "codec/decode/decoder_settings.h"
#include "codec/decode/patch_decoder.h"
#include "codec/codec_messages.h"
#include "common/byte_stream.h"
#include "common/format.h"
#include "common/processor_count.h"
#include "common/worker_pool.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/streamed_source.h"

namespace pelk {
namespace {

using fuzz::require;
using fuzz::StreamedSource;
namespace failure = codec_messages;

constexpr std::uint64_t MAX_LIMIT = std::uint64_t{2} << 20;
constexpr std::uint64_t DEFAULT_LIMIT = std::uint64_t{1} << 16;
// How far the reference decompresses a block past what it handed out, to see whether the block
// ends in the failure the decoder met by looking ahead: more than the largest bzip2 block can
// expand to (900,000 bytes before the run-length stage, at most 255 extra bytes per 5).
constexpr std::uint64_t LOOK_AHEAD_BYTES = std::uint64_t{64} << 20;

// One compressed block, decompressed by libbz2 as far as it is asked and no further.
class LazyBlock {
public:
    explicit LazyBlock(ByteView compressed) : compressed_(compressed) {}
    ~LazyBlock() {
        if (started_) BZ2_bzDecompressEnd(&stream_);
    }
    LazyBlock(const LazyBlock&) = delete;
    LazyBlock& operator=(const LazyBlock&) = delete;

    // The next `count` bytes, or the text with which the block fails to hold them: SHORT_READ
    // where the stream ended first, else the stream's own failure.
    std::expected<ByteView, std::string> take(std::uint64_t count) {
        while (decoded_.size() - taken_ < count && state_ == State::running) decompress(count - (decoded_.size() - taken_));
        if (decoded_.size() - taken_ < count)
            return std::unexpected(state_ == State::ended ? std::string(failure::SHORT_READ) : failure_);
        const ByteView out = ByteView(decoded_).subspan(static_cast<std::size_t>(taken_), static_cast<std::size_t>(count));
        taken_ += count;
        return out;
    }

    // True when nothing is left: the stream ended exactly here.
    bool at_end() {
        if (decoded_.size() == taken_ && state_ == State::running) decompress(1);
        return decoded_.size() == taken_ && state_ == State::ended;
    }

    // The text the block fails with somewhere within LOOK_AHEAD_BYTES past what was handed out,
    // if it was ever read and fails there.
    std::optional<std::string> failure_ahead() {
        if (!started_) return std::nullopt;
        std::uint64_t budget = LOOK_AHEAD_BYTES;
        while (state_ == State::running && budget > 0) {
            const std::uint64_t before = decoded_.size();
            decompress(std::min<std::uint64_t>(budget, 1 << 16));
            budget -= std::min<std::uint64_t>(budget, decoded_.size() - before);
            decoded_.resize(static_cast<std::size_t>(taken_));  // only the end state matters now
        }
        if (state_ == State::failed) return failure_;
        return std::nullopt;
    }

private:
    enum class State { running, ended, failed };

    void decompress(std::uint64_t wanted) {
        if (!started_) {
            require(BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK);
            stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(compressed_.data()));
            stream_.avail_in = static_cast<unsigned>(compressed_.size());
            started_ = true;
        }
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, 1 << 16));
        const std::size_t before = decoded_.size();
        decoded_.resize(before + room);
        stream_.next_out = reinterpret_cast<char*>(decoded_.data() + before);
        stream_.avail_out = static_cast<unsigned>(room);
        const int code = BZ2_bzDecompress(&stream_);
        decoded_.resize(before + room - stream_.avail_out);
        if (code == BZ_STREAM_END) {
            state_ = State::ended;
        } else if (code == BZ_DATA_ERROR_MAGIC) {
            fail_with(failure::NOT_BZIP2);
        } else if (code != BZ_OK) {
            fail_with(failure::CORRUPT_BZIP2);
        } else if (stream_.avail_out > 0) {
            // libbz2 returns with room left only when it has used up its input.
            fail_with(failure::TRUNCATED_STREAM);
        }
    }

    void fail_with(std::string_view text) {
        state_ = State::failed;
        failure_ = std::string(text);
    }

    ByteView compressed_;
    bz_stream stream_{};
    bool started_ = false;
    State state_ = State::running;
    std::string failure_;
    Bytes decoded_;
    std::uint64_t taken_ = 0;
};

struct ReferenceResult {
    enum class Kind { success, format, data, limit, over_budget };
    Kind kind;
    std::string text;
    Bytes output;
};

// The patch decoded by the format's meaning: an old and a new position starting at 0; for each
// record, X bytes of difference plus old, Y bytes of extra, then Z added to the old position.
// The rules the format leaves open are those the decoder documents: the control block ends
// exactly after a whole record; a negative X or Y, and X bytes past the old content's end, are a
// short read; the old position is an unsigned 64-bit number and a seek out of that range fails;
// the limit is checked for X and then for Y before anything is read for them.
class ReferenceDecoder {
public:
    ReferenceDecoder(ByteView old_content, ByteView patch, std::uint64_t limit)
        : old_(old_content), patch_(patch), limit_(limit) {}

    ReferenceResult run() {
        if (patch_.size() < bsdiff::HEADER_BYTES || as_text(patch_.first(8)) != bsdiff::MAGIC)
            return {ReferenceResult::Kind::format, std::string(failure::NOT_A_PATCH), {}};
        const std::int64_t c = bsdiff::read_offset(patch_.data() + 8);
        const std::int64_t d = bsdiff::read_offset(patch_.data() + 16);
        const std::uint64_t room = patch_.size() - bsdiff::HEADER_BYTES;
        if (c < 0 || d < 0 || static_cast<std::uint64_t>(c) > room || static_cast<std::uint64_t>(d) > room - static_cast<std::uint64_t>(c))
            return {ReferenceResult::Kind::format, std::string(failure::BAD_BLOCK_LENGTHS), {}};
        const ByteView body = patch_.subspan(bsdiff::HEADER_BYTES);
        control_ = std::make_unique<LazyBlock>(body.first(static_cast<std::size_t>(c)));
        difference_ = std::make_unique<LazyBlock>(body.subspan(static_cast<std::size_t>(c), static_cast<std::size_t>(d)));
        extra_ = std::make_unique<LazyBlock>(body.subspan(static_cast<std::size_t>(c + d)));
        return records();
    }

    // The failure one of the blocks meets somewhere after what the run read from it, if any.
    bool block_fails_ahead_with(const std::string& text) {
        for (auto* block : {&control_, &difference_, &extra_})
            if (*block && (*block)->failure_ahead() == text) return true;
        return false;
    }

private:
    using Kind = ReferenceResult::Kind;

    ReferenceResult records() {
        std::uint64_t old_position = 0;
        std::uint64_t count = 0;
        for (;;) {
            if (control_->at_end()) return {Kind::success, {}, std::move(out_)};
            const auto bytes = control_->take(bsdiff::RECORD_BYTES);
            if (!bytes) return data(bytes.error());
            ++count;
            const std::uint64_t produced = out_.size();
            if (count > produced + produced / bsdiff::OUTPUT_BYTES_PER_EMPTY_RECORD + SPARE_RECORDS) return {Kind::over_budget, {}, {}};
            const bsdiff::ControlRecord r = bsdiff::read_record(bytes->data());
            if (r.add < 0 || r.copy < 0) return data(failure::SHORT_READ);
            const auto add = static_cast<std::uint64_t>(r.add);
            const auto copy = static_cast<std::uint64_t>(r.copy);
            if (add > limit_ - out_.size()) return over_limit();
            if (add > 0) {
                if (old_position > old_.size() || add > old_.size() - old_position) return data(failure::SHORT_READ);
                const auto difference = difference_->take(add);
                if (!difference) return data(difference.error());
                for (std::uint64_t i = 0; i < add; ++i)
                    out_.push_back(static_cast<std::uint8_t>((*difference)[i] + old_[old_position + i]));
                old_position += add;
            }
            if (copy > limit_ - out_.size()) return over_limit();
            const auto extra = extra_->take(copy);
            if (!extra) return data(extra.error());
            out_.insert(out_.end(), extra->begin(), extra->end());
            const std::uint64_t magnitude =
                r.seek < 0 ? 0 - static_cast<std::uint64_t>(r.seek) : static_cast<std::uint64_t>(r.seek);
            if (r.seek < 0 ? magnitude > old_position : magnitude > std::numeric_limits<std::uint64_t>::max() - old_position)
                return data(failure::BAD_SEEK);
            old_position = r.seek < 0 ? old_position - magnitude : old_position + magnitude;
        }
    }

    static ReferenceResult data(std::string_view text) { return {Kind::data, std::string(text), {}}; }
    ReferenceResult over_limit() const { return {Kind::limit, format("output would pass {} bytes", limit_), {}}; }

    ByteView old_;
    ByteView patch_;
    std::uint64_t limit_;
    std::unique_ptr<LazyBlock> control_;
    std::unique_ptr<LazyBlock> difference_;
    std::unique_ptr<LazyBlock> extra_;
    Bytes out_;
};

// Collects the output and checks, at every piece, that it never passes the limit.
class LimitedSink final : public ByteSink {
public:
    explicit LimitedSink(std::uint64_t limit) : limit_(limit) {}
    Result<void> write(ByteView piece) override {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        require(bytes.size() <= limit_);
        return {};
    }
    Bytes bytes;

private:
    std::uint64_t limit_;
};

bool is_bzip2_text(const std::string& text) {
    return text == failure::NOT_BZIP2 || text == failure::CORRUPT_BZIP2 || text == failure::TRUNCATED_STREAM;
}

void check_against_reference(ByteView old_content, ByteView patch, std::uint64_t limit,
                             const Result<Bytes>& ours) {
    ReferenceDecoder reference(old_content, patch, limit);
    const ReferenceResult expected = reference.run();
    using Kind = ReferenceResult::Kind;
    if (ours) {
        require(expected.kind == Kind::success && expected.output == *ours);
        return;
    }
    const Error& error = ours.error();
    switch (error.kind) {
        case ErrorKind::format:
            require(expected.kind == Kind::format && expected.text == error.detail);
            return;
        case ErrorKind::limit:
            require(expected.kind == Kind::limit && expected.text == error.detail);
            return;
        case ErrorKind::data:
            if (expected.kind == Kind::data && expected.text == error.detail) return;
            if (expected.kind == Kind::over_budget && error.detail == failure::CORRUPT_BZIP2) return;
            require(is_bzip2_text(error.detail) && reference.block_fails_ahead_with(error.detail));
            return;
        default:
            require(false);  // every source and the sink are in memory and cannot fail
    }
}

}  // namespace
}  // namespace pelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk;
    const auto parts = fuzz::split_parts(ByteView(data, size));
    if (parts.size() != 3) return 0;
    const std::uint64_t limit = std::min(fuzz::leading_number(parts[0], DEFAULT_LIMIT), MAX_LIMIT);
    const ByteView old_content = parts[1];
    const ByteView patch = parts[2];

    static WorkerPool pool(usable_processor_count());
    static PatchDecoder decoder(pool);
    const auto whole = decode_patch(old_content, patch, limit, pool);
    if (whole) fuzz::require(whole->size() <= limit);

    StreamedSource old_source(old_content);
    StreamedSource patch_source(patch);
    LimitedSink sink(limit);
    const auto streamed = decoder.decode(old_source, patch_source, limit, sink);
    if (streamed) {
        fuzz::require(whole && *streamed == sink.bytes.size() && sink.bytes == *whole);
    } else {
        fuzz::require(!whole && whole.error() == streamed.error());
    }

    check_against_reference(old_content, patch, limit, whole);
    return 0;
}

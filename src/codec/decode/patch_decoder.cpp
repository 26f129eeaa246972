// Applies a bsdiff-4 patch while its blocks are decompressed as streams: each record takes
// only the bytes it needs from each block. What the format leaves open is settled here:
// - the control block must end exactly after a whole record; bytes after any stream's end
//   marker inside its slot, and block data no record asks for, are never looked at;
// - a negative X or Y fails as "failed to fill whole buffer", a length no block can supply;
// - the old position is an unsigned 64-bit value moved by checked arithmetic;
// - the output never grows past the caller's limit: the record that would pass it ends the run
//   before anything is read for it;
// - the control block may hold only as many records as the output so far can need, so that
//   records which produce nothing cannot keep the decoder busy.
#include "codec/decode/patch_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "bzip2/decode_contexts.h"
#include "bzip2/parallel_reader.h"
#include "codec/bsdiff_format.h"
#include "codec/codec_messages.h"
#include "codec/decode/decoder_settings.h"
#include "codec/decode/old_content_cache.h"
#include "codec/decode/record_batch.h"
#include "common/format.h"
#include "common/result.h"

namespace pelk {
namespace {

// The set has a slot for every block the three streams may have in work at once.
[[nodiscard]] std::size_t context_slots() {
    return Bzip2ParallelReader::context_slots(CONTROL_LOOKAHEAD) +
           Bzip2ParallelReader::context_slots(DIFFERENCE_LOOKAHEAD) +
           Bzip2ParallelReader::context_slots(EXTRA_LOOKAHEAD);
}

[[nodiscard]] unsigned lookahead_for(std::uint64_t compressed_bytes, unsigned lookahead) {
    return compressed_bytes < SMALL_STREAM_BYTES ? 0 : lookahead;
}

// Every record of a sound patch adds at least one output byte, except one per
// bsdiff::OUTPUT_BYTES_PER_EMPTY_RECORD bytes of output and SPARE_RECORDS more; a record beyond
// that budget, counted against the output produced so far, marks a control block written to burn
// time.
[[nodiscard]] bool within_record_budget(std::uint64_t records, std::uint64_t produced) {
    return records <= produced + produced / bsdiff::OUTPUT_BYTES_PER_EMPTY_RECORD + SPARE_RECORDS;
}

// Where the blocks after the control block lie in the patch; the control block starts right
// after the header.
[[nodiscard]] std::uint64_t difference_offset(const PatchHeader& header) {
    return bsdiff::HEADER_BYTES + header.control_bytes;
}
[[nodiscard]] std::uint64_t extra_offset(const PatchHeader& header) {
    return difference_offset(header) + header.difference_bytes;
}

// A bzip2 reader's failures are the patch's as they are: a fault of the stream is one of the
// patch's data, a failed read of the patch the source's error.
[[nodiscard]] std::unexpected<Error> data_fault(std::string_view text) {
    return fail(ErrorKind::data, std::string(text));
}

[[nodiscard]] std::unexpected<Error> format_fault(std::string_view text) {
    return fail(ErrorKind::format, std::string(text));
}

// The header, read from the patch's first bytes; a failed read is the source's failure.
[[nodiscard]] Result<PatchHeader> read_header(ByteSource& patch) {
    std::array<std::uint8_t, bsdiff::HEADER_BYTES> header{};
    auto got = patch.read_at(0, header);
    if (!got) return fail(std::move(got).error());
    if (*got < header.size() || patch.size() < header.size() || as_text(ByteView(header).first(8)) != bsdiff::MAGIC)
        return format_fault(codec_messages::NOT_A_PATCH);
    const std::int64_t control_bytes = bsdiff::read_offset(header.data() + 8);
    const std::int64_t difference_bytes = bsdiff::read_offset(header.data() + 16);
    if (control_bytes < 0 || difference_bytes < 0) return format_fault(codec_messages::BAD_BLOCK_LENGTHS);
    const std::uint64_t room = patch.size() - bsdiff::HEADER_BYTES;
    const auto c = static_cast<std::uint64_t>(control_bytes);
    const auto d = static_cast<std::uint64_t>(difference_bytes);
    if (c > room || d > room - c) return format_fault(codec_messages::BAD_BLOCK_LENGTHS);
    return PatchHeader{c, d, room - c - d};
}

// Whether the header's blocks fill exactly what the patch holds after the header, as the header
// read from this patch's own bytes does.
[[nodiscard]] bool fills_patch(const PatchHeader& header, std::uint64_t patch_size) {
    if (patch_size < bsdiff::HEADER_BYTES) return false;
    const std::uint64_t room = patch_size - bsdiff::HEADER_BYTES;
    return header.control_bytes <= room && header.difference_bytes <= room - header.control_bytes &&
           header.extra_bytes == room - header.control_bytes - header.difference_bytes;
}

// What one patch's decoding borrows from its decoder: the pool, the decode contexts (with
// context_slots() slots) and the output's buffers (SINK_WRITE_BYTES and LONG_ADD_BYTES).
struct Workspace {
    WorkerPool& pool;
    Bzip2DecodeContexts& contexts;
    std::span<std::uint8_t> write_buffer;
    std::span<std::uint8_t> difference_buffer;
};

// Rebuilds the new content record by record into writes of output for the sink. Every failure
// carries its kind from where it arises: one of the codec_messages texts, the limit's text once
// the output would pass `limit`, or the error of a failed source or sink. Its readers give
// every decode context back before it is gone, so the next patch finds them all free.
class PatchApplier {
public:
    PatchApplier(ByteSource& old_content, ByteSource& patch, const PatchHeader& header, std::uint64_t limit,
                 ByteSink& sink, const Workspace& workspace)
        : old_(old_content, OLD_PAGE_BYTES, OLD_PAGE_COUNT),
          batch_(old_, LONG_ADD_BYTES),
          control_(patch, bsdiff::HEADER_BYTES, header.control_bytes,
                   lookahead_for(header.control_bytes, CONTROL_LOOKAHEAD), workspace.pool, workspace.contexts),
          difference_(patch, difference_offset(header), header.difference_bytes,
                      lookahead_for(header.difference_bytes, DIFFERENCE_LOOKAHEAD), workspace.pool,
                      workspace.contexts),
          extra_(patch, extra_offset(header), header.extra_bytes, lookahead_for(header.extra_bytes, EXTRA_LOOKAHEAD),
                 workspace.pool, workspace.contexts),
          limit_(limit),
          sink_(sink),
          write_buffer_(workspace.write_buffer),
          difference_buffer_(workspace.difference_buffer) {}

    Result<void> run() {
        for (;;) {
            PELK_ASSIGN_OR_RETURN(const auto entry, next_record());
            if (!entry) return flush();
            PELK_TRY(add(*entry));
            PELK_TRY(copy(entry->record));
            PELK_TRY(seek(entry->record));
        }
    }

    std::uint64_t produced() const { return produced_; }

private:
    // The next record, or none when the control block ended exactly after the previous one.
    // A negative X or Y is a length no block can supply, so it fails like a short block; a record
    // beyond the budget for the output so far fails as corrupt data.
    Result<std::optional<RecordBatch::Entry>> next_record() {
        if (batch_.drained() && !control_end_) read_ahead();
        const auto entry = batch_.next(old_position_, limit_ - produced_);
        if (!entry) {
            PELK_TRY(*control_end_);
            return std::nullopt;
        }
        if (!within_record_budget(++records_, produced_)) return data_fault(codec_messages::CORRUPT_BZIP2);
        if (entry->record.add < 0 || entry->record.copy < 0) return short_read();
        return entry;
    }

    // Reads a batch of records ahead, up to the end of the control block or its first fault,
    // which waits in control_end_ until the records before it have been carried out.
    void read_ahead() {
        batch_.clear();
        while (!batch_.full()) {
            std::array<std::uint8_t, bsdiff::RECORD_BYTES> bytes{};
            const auto filled = control_.read(bytes);
            if (!filled) {
                control_end_ = fail(filled.error());
                return;
            }
            if (*filled != bytes.size()) {
                control_end_ = *filled == 0 ? Result<void>{} : short_read();
                return;
            }
            batch_.push(bsdiff::read_record(bytes.data()));
        }
    }

    // X difference bytes, each added to the old byte at the same place. Within each stretch, the
    // old bytes are read before the difference bytes, so a fault is reported at the first output
    // position it touches.
    Result<void> add(const RecordBatch::Entry& entry) {
        const auto length = static_cast<std::uint64_t>(entry.record.add);
        PELK_TRY(check_room(length));
        if (length == 0) return {};
        if (old_position_ > old_.size() || length > old_.size() - old_position_) return short_read();
        for (std::uint64_t done = 0; done < length;) {
            PELK_ASSIGN_OR_RETURN(const std::span<std::uint8_t> room, output_room(length - done));
            PELK_ASSIGN_OR_RETURN(const std::size_t added, add_stretch(entry, done, room));
            pending_ += added;
            done += added;
        }
        old_position_ += length;
        return {};
    }

    // The stretch of an add from `done` on, as much as fits `room`: from the bytes gathered for
    // the record when there are any, otherwise read as what is left of its length asks.
    Result<std::size_t> add_stretch(const RecordBatch::Entry& entry, std::uint64_t done, std::span<std::uint8_t> room) {
        if (!entry.old_bytes.empty()) return add_to(room, entry.old_bytes.subspan(static_cast<std::size_t>(done)));
        const std::uint64_t old_offset = old_position_ + done;
        if (static_cast<std::uint64_t>(entry.record.add) - done >= LONG_ADD_BYTES) return add_long_stretch(old_offset, room);
        PELK_ASSIGN_OR_RETURN(const ByteView old_bytes, old_.view(old_offset, room.size()));
        return add_to(room, old_bytes);
    }

    // As much of `room` as `old_bytes` covers: the difference bytes added to the old bytes.
    Result<std::size_t> add_to(std::span<std::uint8_t> room, ByteView old_bytes) {
        const std::span<std::uint8_t> dest = room.first(std::min(room.size(), old_bytes.size()));
        PELK_TRY(difference_.read_exact(dest));
        add_bytes(dest, old_bytes);
        return dest.size();
    }

    // The old bytes read straight into the output and the difference added there from a small
    // buffer: a long run costs no pages, and its bytes are copied no more often.
    Result<std::size_t> add_long_stretch(std::uint64_t old_offset, std::span<std::uint8_t> room) {
        const std::span<std::uint8_t> dest = room.first(std::min(room.size(), LONG_ADD_BYTES));
        PELK_TRY(old_.read_past_pages(old_offset, dest));
        const std::span<std::uint8_t> difference = difference_buffer_.first(dest.size());
        PELK_TRY(difference_.read_exact(difference));
        add_bytes(dest, difference);
        return dest.size();
    }

    static void add_bytes(std::span<std::uint8_t> dest, ByteView old_bytes) {
        for (std::size_t i = 0; i < dest.size(); ++i) dest[i] = static_cast<std::uint8_t>(dest[i] + old_bytes[i]);
    }

    // Y bytes copied from the extra block.
    Result<void> copy(const bsdiff::ControlRecord& record) {
        const auto length = static_cast<std::uint64_t>(record.copy);
        PELK_TRY(check_room(length));
        for (std::uint64_t done = 0; done < length;) {
            PELK_ASSIGN_OR_RETURN(const std::span<std::uint8_t> room, output_room(length - done));
            PELK_TRY(extra_.read_exact(room));
            pending_ += room.size();
            done += room.size();
        }
        return {};
    }

    // The old position may pass the end of the old content; only reading there fails.
    Result<void> seek(const bsdiff::ControlRecord& record) {
        if (!bsdiff::seek(old_position_, record.seek)) return data_fault(codec_messages::BAD_SEEK);
        return {};
    }

    // Stops before the output would outgrow the limit: the caller would refuse such a result
    // anyway. Once accepted, the record's bytes count as produced.
    Result<void> check_room(std::uint64_t length) {
        if (length > limit_ - produced_)
            return fail(ErrorKind::limit, format(codec_messages::OUTPUT_LIMIT, limit_));
        produced_ += length;
        return {};
    }

    // Free space for up to `wanted` more output bytes, after handing a full write to the sink.
    Result<std::span<std::uint8_t>> output_room(std::uint64_t wanted) {
        if (pending_ == write_buffer_.size()) PELK_TRY(flush());
        const std::size_t room = write_buffer_.size() - pending_;
        return std::span<std::uint8_t>(write_buffer_.data() + pending_,
                                       static_cast<std::size_t>(std::min<std::uint64_t>(wanted, room)));
    }

    Result<void> flush() {
        if (pending_ == 0) return {};
        if (auto written = sink_.write(write_buffer_.first(pending_)); !written)
            return fail(std::move(written).error());
        pending_ = 0;
        return {};
    }

    static std::unexpected<Error> short_read() { return data_fault(codec_messages::SHORT_READ); }

    OldContentCache old_;
    RecordBatch batch_;
    std::optional<Result<void>> control_end_;  // how the control block ended, once it has
    Bzip2ParallelReader control_;
    Bzip2ParallelReader difference_;
    Bzip2ParallelReader extra_;
    std::uint64_t limit_;
    ByteSink& sink_;
    std::span<std::uint8_t> write_buffer_;
    std::span<std::uint8_t> difference_buffer_;
    std::size_t pending_ = 0;       // bytes of write_buffer_ not yet handed to the sink
    std::uint64_t produced_ = 0;    // bytes claimed by the records accepted so far
    std::uint64_t old_position_ = 0;
    std::uint64_t records_ = 0;
};

}  // namespace

Result<PatchHeader> check_patch_header(ByteSource& patch) { return read_header(patch); }

// The buffers are left uninitialised: small outputs touch only the pages they fill.
PatchDecoder::PatchDecoder(WorkerPool& pool)
    : pool_(pool),
      contexts_(context_slots()),
      write_buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(SINK_WRITE_BYTES)),
      difference_buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(LONG_ADD_BYTES)) {}

PatchDecoder::~PatchDecoder() = default;

Result<std::uint64_t> PatchDecoder::decode(ByteSource& old_content, ByteSource& patch, const PatchHeader& header,
                                           std::uint64_t output_limit, ByteSink& out) {
    if (!fills_patch(header, patch.size())) return format_fault(codec_messages::BAD_BLOCK_LENGTHS);
    const Workspace workspace{pool_, contexts_, {write_buffer_.get(), SINK_WRITE_BYTES},
                              {difference_buffer_.get(), LONG_ADD_BYTES}};
    PatchApplier applier(old_content, patch, header, output_limit, out, workspace);
    PELK_TRY(applier.run());
    return applier.produced();
}

Result<std::uint64_t> PatchDecoder::decode(ByteSource& old_content, ByteSource& patch, std::uint64_t output_limit,
                                           ByteSink& out) {
    PELK_ASSIGN_OR_RETURN(const PatchHeader header, read_header(patch));
    return decode(old_content, patch, header, output_limit, out);
}

Result<Bytes> decode_patch(ByteView old_content, ByteView patch, std::uint64_t output_limit, WorkerPool& pool) {
    MemorySource old_source(old_content);
    MemorySource patch_source(patch);
    MemorySink out;
    PatchDecoder decoder(pool);
    PELK_ASSIGN_OR_RETURN(const std::uint64_t produced, decoder.decode(old_source, patch_source, output_limit, out));
    static_cast<void>(produced);
    return std::move(out.bytes);
}

}  // namespace pelk

// Applies a bsdiff-4 patch while its blocks are decompressed as streams: each record takes
// only the bytes it needs from each block. What the format leaves open is settled here:
// - the control block must end exactly after a whole record; bytes after any stream's end
//   marker inside its slot, and block data no record asks for, are never looked at;
// - a negative X or Y fails as "failed to fill whole buffer", a length no block can supply;
// - the old position is an unsigned 64-bit value moved by checked arithmetic;
// - the output never grows past the caller's limit: the record that would pass it ends the run
//   before anything is read for it.
#include "codec/patch_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "codec/bsdiff_format.h"
#include "codec/bzip2_parallel_reader.h"
#include "codec/patch_failure.h"
#include "common/format.h"
#include "common/result.h"

namespace pelk {
namespace {

// Each block is decompressed on a worker thread of its own, ahead of the records that use it,
// so the three streams and the patching overlap. Every bzip2 decoder holds 4 bytes per byte of
// its block size (2.4 MB at level 6), so one bzip2 block in work per stream keeps the memory
// beyond old, patch and new content within about 13 MiB; the queues add at most 1 MiB.
constexpr unsigned LOOKAHEAD = 1;
constexpr std::size_t DIFFERENCE_QUEUE = std::size_t{512} << 10;
constexpr std::size_t CONTROL_QUEUE = std::size_t{256} << 10;
constexpr std::size_t EXTRA_QUEUE = std::size_t{256} << 10;

// Output grows by at most this much at a time, so memory follows the bytes that actually
// arrive rather than the lengths a record claims.
constexpr std::size_t OUTPUT_STEP = std::size_t{1} << 20;

// The output is reserved up front for as much as the limit allows, but never more than this:
// the reservation only spares copies while the output grows, and a limit far above any real
// file must not make the reservation itself fail.
constexpr std::uint64_t MAX_RESERVED_OUTPUT_BYTES = std::uint64_t{1} << 30;

// The three compressed blocks of a patch whose header has been accepted.
struct PatchBlocks {
    ByteView control;
    ByteView difference;
    ByteView extra;
};

[[nodiscard]] Result<PatchBlocks> open_patch(ByteView patch) {
    if (patch.size() < bsdiff::HEADER_BYTES || as_text(patch.first(8)) != bsdiff::MAGIC)
        return fail(std::string(patch_failure::NOT_A_PATCH));
    const std::int64_t control_bytes = bsdiff::read_offset(patch.data() + 8);
    const std::int64_t difference_bytes = bsdiff::read_offset(patch.data() + 16);
    if (control_bytes < 0 || difference_bytes < 0) return fail(std::string(patch_failure::BAD_BLOCK_LENGTHS));
    const std::uint64_t room = patch.size() - bsdiff::HEADER_BYTES;
    const auto c = static_cast<std::uint64_t>(control_bytes);
    const auto d = static_cast<std::uint64_t>(difference_bytes);
    if (c > room || d > room - c) return fail(std::string(patch_failure::BAD_BLOCK_LENGTHS));
    const ByteView blocks = patch.subspan(bsdiff::HEADER_BYTES);
    return PatchBlocks{blocks.first(c), blocks.subspan(c, d), blocks.subspan(c + d)};
}

// Rebuilds the new content record by record. Every failure is one of the patch_failure texts,
// or the limit's text once the output would pass `limit`.
class PatchApplier {
public:
    PatchApplier(ByteView old_content, const PatchBlocks& blocks, std::uint64_t limit)
        : old_(old_content),
          control_(blocks.control, LOOKAHEAD, CONTROL_QUEUE),
          difference_(blocks.difference, LOOKAHEAD, DIFFERENCE_QUEUE),
          extra_(blocks.extra, LOOKAHEAD, EXTRA_QUEUE),
          limit_(limit) {}

    Result<void> run(Bytes& out) {
        for (;;) {
            PELK_ASSIGN_OR_RETURN(const auto record, next_record());
            if (!record) return {};
            PELK_TRY(add(*record, out));
            PELK_TRY(copy(*record, out));
            PELK_TRY(seek(*record));
        }
    }

    // True when the failure is the output limit rather than a fault inside the patch.
    bool over_limit() const { return over_limit_; }

private:
    // The next record, or none when the control block ended exactly after the previous one.
    // A negative X or Y is a length no block can supply, so it fails like a short block.
    Result<std::optional<bsdiff::ControlRecord>> next_record() {
        std::array<std::uint8_t, bsdiff::RECORD_BYTES> bytes{};
        PELK_ASSIGN_OR_RETURN(const std::size_t filled, control_.read(bytes));
        if (filled == 0) return std::nullopt;
        if (filled != bytes.size()) return short_read();
        const bsdiff::ControlRecord record = bsdiff::read_record(bytes.data());
        if (record.add < 0 || record.copy < 0) return short_read();
        return record;
    }

    Result<void> add(const bsdiff::ControlRecord& record, Bytes& out) {
        const auto length = static_cast<std::uint64_t>(record.add);
        PELK_TRY(check_room(length, out));
        if (length == 0) return {};
        if (old_position_ > old_.size() || length > old_.size() - old_position_) return short_read();
        const std::uint8_t* old_bytes = old_.data() + old_position_;
        for (std::uint64_t done = 0; done < length;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, OUTPUT_STEP));
            const std::size_t start = out.size();
            out.resize(start + piece);
            std::uint8_t* dest = out.data() + start;
            PELK_TRY(difference_.read_exact({dest, piece}));
            for (std::size_t i = 0; i < piece; ++i) dest[i] = static_cast<std::uint8_t>(dest[i] + old_bytes[i]);
            old_bytes += piece;
            done += piece;
        }
        old_position_ += length;
        return {};
    }

    Result<void> copy(const bsdiff::ControlRecord& record, Bytes& out) {
        const auto length = static_cast<std::uint64_t>(record.copy);
        PELK_TRY(check_room(length, out));
        for (std::uint64_t done = 0; done < length;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, OUTPUT_STEP));
            const std::size_t start = out.size();
            out.resize(start + piece);
            PELK_TRY(extra_.read_exact({out.data() + start, piece}));
            done += piece;
        }
        return {};
    }

    // The old position may pass the end of the old content; only reading there fails.
    Result<void> seek(const bsdiff::ControlRecord& record) {
        if (record.seek < 0) {
            const std::uint64_t back = 0 - static_cast<std::uint64_t>(record.seek);
            if (back > old_position_) return fail(std::string(patch_failure::BAD_SEEK));
            old_position_ -= back;
        } else {
            const auto forward = static_cast<std::uint64_t>(record.seek);
            if (forward > std::numeric_limits<std::uint64_t>::max() - old_position_)
                return fail(std::string(patch_failure::BAD_SEEK));
            old_position_ += forward;
        }
        return {};
    }

    // Stops before the output would outgrow the limit: the caller would refuse such a result
    // anyway, and nothing is allocated for it.
    Result<void> check_room(std::uint64_t length, const Bytes& out) {
        if (length <= limit_ - out.size()) return {};
        over_limit_ = true;
        return fail(format("output would pass {} bytes", limit_));
    }

    static std::unexpected<std::string> short_read() { return fail(std::string(patch_failure::SHORT_READ)); }

    ByteView old_;
    Bzip2ParallelReader control_;
    Bzip2ParallelReader difference_;
    Bzip2ParallelReader extra_;
    std::uint64_t limit_;
    std::uint64_t old_position_ = 0;
    bool over_limit_ = false;
};

}  // namespace

std::expected<Bytes, PatchDecodeError> decode_patch(ByteView old_content, ByteView patch,
                                                    std::uint64_t output_limit) {
    auto blocks = open_patch(patch);
    if (!blocks) return std::unexpected(PatchDecodeError{PatchDecodeError::Kind::format, std::move(blocks).error()});

    Bytes out;
    out.reserve(static_cast<std::size_t>(std::min(output_limit, MAX_RESERVED_OUTPUT_BYTES)));
    PatchApplier applier(old_content, *blocks, output_limit);
    if (auto applied = applier.run(out); !applied) {
        const auto kind = applier.over_limit() ? PatchDecodeError::Kind::limit : PatchDecodeError::Kind::data;
        return std::unexpected(PatchDecodeError{kind, std::move(applied).error()});
    }
    return out;
}

}  // namespace pelk

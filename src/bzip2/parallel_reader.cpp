#include "bzip2/parallel_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "bzip2/bzip2_messages.h"

namespace pelk {

namespace {

// No sound block comes near this many compressed bits (900,000 symbols of at most 20 bits,
// plus tables); a larger span means the layout was misread, and it is not copied.
constexpr std::uint64_t MAX_BLOCK_BITS = std::uint64_t{8} << 22;

// Compressed bytes are read from a file in pieces of this size.
constexpr std::size_t INPUT_READ_BYTES = std::size_t{256} << 10;

// Output already handed out is decoded again and passed over in pieces of this size.
constexpr std::size_t SKIP_BYTES = std::size_t{128} << 10;

}  // namespace

// One located block: its rewrapped stream until decoded, then its decoded bytes. The task, when
// there is one, is the only other user of the job until it has ended. A closed job serves the
// next located block with its block's memory as it stands: a block takes up to 900 kB, and memory
// that large comes fresh from the system, and goes back to it, with every allocation.
struct Bzip2ParallelReader::BlockJob {
    void decode(Bzip2DecodeContexts& contexts) {
        Bzip2DecodeContexts::Lease lease = contexts.take();
        decoded = decode_block(stream, lease.context(), block);
        stream = Bytes();
    }

    // Ready for the next block, keeping the memory of the last.
    void reset(Bytes rewrapped) {
        task.reset();
        stream = std::move(rewrapped);
        decoded = false;
    }

    // Decodes here unless a task has done so or is doing so (then waits for it).
    bool wait_decoded(Bzip2DecodeContexts& contexts) {
        if (task) {
            task->wait();
        } else if (!stream.empty()) {
            decode(contexts);
        }
        return decoded;
    }

    Bytes stream;
    Bzip2DecodedBlock block;
    bool decoded = false;
    std::optional<WorkerPool::Task> task;  // last, so that it ends before the rest goes
};

Bzip2ParallelReader::Bzip2ParallelReader(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                                         unsigned lookahead, WorkerPool& pool, Bzip2DecodeContexts& contexts)
    : source_(source),
      offset_(offset),
      length_(length),
      input_(source, offset, length),
      lookahead_(lookahead),
      pool_(pool),
      contexts_(contexts) {
    locate_first_block();
    submit_blocks();
}

Bzip2ParallelReader::~Bzip2ParallelReader() = default;

std::size_t Bzip2ParallelReader::context_slots(unsigned lookahead) { return std::max(lookahead, 1u); }

// Reads the range on until the window holds every bit before `end`; false when the range or
// the source ends first, or a read fails (sequential decoding then meets the same end or fault).
bool Bzip2ParallelReader::hold_bits_until(std::uint64_t end) {
    while ((input_.start() + input_.bytes().size()) * 8 < end) {
        const auto got = input_.extend(INPUT_READ_BYTES);
        if (!got || *got == 0) return false;
    }
    return true;
}

// The first magic after the block magic and CRC at `begin`, read from the range as far as
// needed but never further than a sound block reaches.
std::optional<bzip2::Magic> Bzip2ParallelReader::find_magic_ahead(std::uint64_t begin) {
    using namespace bzip2;
    std::uint64_t from = begin + MAGIC_BITS + CRC_BITS;
    for (;;) {
        const std::uint64_t base = input_.start() * 8;
        const std::uint64_t held_end = base + input_.bytes().size() * 8;
        std::optional<Magic> found;
        if (from < held_end) found = find_magic(input_.bytes(), from - base);
        // A magic is only trusted whole: bits past the window read as zeros.
        if (found && base + found->position + MAGIC_BITS <= held_end)
            return Magic{base + found->position, found->end_of_stream};
        if (held_end - begin > MAX_BLOCK_BITS) return std::nullopt;
        if (held_end >= MAGIC_BITS) from = std::max(from, held_end - (MAGIC_BITS - 1));
        if (!hold_bits_until(held_end + 1)) return std::nullopt;
    }
}

void Bzip2ParallelReader::locate_first_block() {
    using namespace bzip2;
    if (!hold_bits_until(HEADER_BITS + MAGIC_BITS)) return;
    const auto level = stream_level(input_.bytes());
    if (!level) return;
    level_ = *level;
    const std::uint64_t magic = read_bits(input_.bytes(), HEADER_BITS, static_cast<unsigned>(MAGIC_BITS));
    if (magic == BLOCK_MAGIC) {
        layout_ = Layout::blocks;
        next_block_ = HEADER_BITS;
    } else if (magic == END_MAGIC) {
        layout_ = Layout::ended;
        end_magic_ = HEADER_BITS;
    }
}

// Hands located blocks to new jobs until `lookahead_` are in work (at most two before the first
// block is opened) or the layout runs out. With no look-ahead, one job at a time waits for the
// reader to decode it.
void Bzip2ParallelReader::submit_blocks() {
    using namespace bzip2;
    const unsigned in_work = first_output_ ? std::max(lookahead_, 1u) : std::clamp(lookahead_, 1u, 2u);
    while (layout_ == Layout::blocks && jobs_.size() < in_work) {
        const std::uint64_t begin = next_block_;
        const auto next = find_magic_ahead(begin);
        if (!next || next->position - begin > MAX_BLOCK_BITS) {
            layout_ = Layout::unlocated;
            return;
        }
        const std::uint64_t base = input_.start() * 8;
        std::unique_ptr<BlockJob> job = take_spare_job();
        job->reset(standalone_block(input_.bytes(), level_, begin - base, next->position - base));
        if (lookahead_ != 0) job->task.emplace(pool_.submit([job = job.get(), &contexts = contexts_] { job->decode(contexts); }));
        jobs_.push_back(std::move(job));
        const auto block_crc =
            static_cast<std::uint32_t>(read_bits(input_.bytes(), begin - base + MAGIC_BITS, CRC_BITS));
        combined_crc_ = combine_crc(combined_crc_, block_crc);
        input_.drop_before(next->position / 8);
        if (next->end_of_stream) {
            layout_ = Layout::ended;
            end_magic_ = next->position;
        } else {
            next_block_ = next->position;
        }
    }
}

// The end magic is followed by the whole combined CRC of the blocks handed out.
bool Bzip2ParallelReader::end_is_sound() {
    using namespace bzip2;
    if (layout_ != Layout::ended || !hold_bits_until(end_magic_ + MAGIC_BITS + CRC_BITS)) return false;
    return read_bits(input_.bytes(), end_magic_ + MAGIC_BITS - input_.start() * 8, CRC_BITS) == combined_crc_;
}

// The front job's block decoded and ready to expand; false when it did not decode. The first
// block opened lets the blocks after it be submitted.
bool Bzip2ParallelReader::open_front_block() {
    BlockJob& job = *jobs_.front();
    if (!job.wait_decoded(contexts_)) return false;
    output_ = Bzip2BlockOutput(job.block);
    front_open_ = true;
    if (!first_output_) {
        first_output_ = true;
        submit_blocks();
    }
    return true;
}

std::unique_ptr<Bzip2ParallelReader::BlockJob> Bzip2ParallelReader::take_spare_job() {
    if (spare_jobs_.empty()) return std::make_unique<BlockJob>();
    std::unique_ptr<BlockJob> job = std::move(spare_jobs_.back());
    spare_jobs_.pop_back();
    return job;
}

void Bzip2ParallelReader::close_front_block() {
    front_open_ = false;
    spare_jobs_.push_back(std::move(jobs_.front()));
    jobs_.pop_front();
    submit_blocks();
}

Result<std::size_t> Bzip2ParallelReader::read(std::span<std::uint8_t> out) {
    if (fallback_) return fallback_->read(out);
    if (out.empty() || ended_) return 0;
    std::size_t filled = 0;
    while (filled < out.size()) {
        if (front_open_) {
            const std::size_t got = output_.read(out.subspan(filled));
            filled += got;
            delivered_ += got;
            if (!output_.exhausted()) continue;
            if (!output_.sound()) return read_sequentially(out, filled);
            close_front_block();
            continue;
        }
        if (!jobs_.empty()) {
            if (!open_front_block()) return read_sequentially(out, filled);
            continue;
        }
        if (!end_is_sound()) return read_sequentially(out, filled);
        ended_ = true;
        break;
    }
    if (!ended_ && !next_read_vouched_for()) return read_sequentially(out, filled);
    return filled;
}

// libbz2 stops a read inside a block's output without looking further, but at the end of a
// block it goes on to the next block's header and tables or to the end-of-stream CRC, and fails
// the read for a fault there. The parallel path can vouch for what follows only when the open
// block has more output, or the next block decodes and gives output, or the stream ends soundly
// right here; otherwise sequential decoding must judge this read.
bool Bzip2ParallelReader::next_read_vouched_for() {
    for (;;) {
        if (front_open_) {
            if (!output_.exhausted()) return true;
            if (!output_.sound()) return false;
            close_front_block();
        }
        if (jobs_.empty()) {
            if (!end_is_sound()) return false;
            ended_ = true;
            return true;
        }
        if (!open_front_block()) return false;
    }
}

Result<void> Bzip2ParallelReader::read_exact(std::span<std::uint8_t> out) {
    PELK_ASSIGN_OR_RETURN(const std::size_t filled, read(out));
    if (filled != out.size()) return fail(ErrorKind::data, std::string(bzip2_messages::SHORT_READ));
    return {};
}

// Goes over to sequential decoding for good: decodes again from the start, passes over what
// was already handed out, then serves the rest of this read.
Result<std::size_t> Bzip2ParallelReader::read_sequentially(std::span<std::uint8_t> out, std::size_t filled) {
    front_open_ = false;
    jobs_.clear();
    spare_jobs_.clear();
    input_.drop_before(length_);
    fallback_ = std::make_unique<Bzip2StreamReader>(source_, offset_, length_);
    Bytes scratch(static_cast<std::size_t>(std::min<std::uint64_t>(delivered_, SKIP_BYTES)));
    for (std::uint64_t skipped = 0; skipped < delivered_;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(delivered_ - skipped, scratch.size()));
        PELK_ASSIGN_OR_RETURN(const std::size_t got, fallback_->read({scratch.data(), piece}));
        // Only a layout misread in a way that every CRC still accepted could end here.
        if (got != piece) return fail(ErrorKind::data, std::string(bzip2_messages::CORRUPT));
        skipped += got;
    }
    PELK_ASSIGN_OR_RETURN(const std::size_t more, fallback_->read(out.subspan(filled)));
    return filled + more;
}

}  // namespace pelk

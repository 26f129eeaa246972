#include "codec/bzip2_parallel_reader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "codec/bzip2_block_decoder.h"
#include "codec/bzip2_block_memory.h"
#include "codec/patch_failure.h"
#include "common/thread_start.h"

namespace pelk {

namespace {

// Output is handed from a job to the reader in pieces of this size.
constexpr std::size_t CHUNK_BYTES = std::size_t{128} << 10;

// No sound block comes near this many compressed bits (900,000 symbols of at most 20 bits,
// plus tables); a larger span means the layout was misread, and it is not copied.
constexpr std::uint64_t MAX_BLOCK_BITS = std::uint64_t{8} << 22;

// Compressed bytes are read from a file in pieces of this size.
constexpr std::size_t INPUT_PIECE = std::size_t{256} << 10;

}  // namespace

// Decodes one rewrapped block on its own thread and queues its output for the reader.
class Bzip2BlockJob {
public:
    using Status = BlockJobStatus;

    Bzip2BlockJob(Bytes stream, std::size_t queued_bytes, Bzip2BlockMemory& memory)
        : stream_(std::move(stream)),
          max_chunks_(std::max<std::size_t>(1, queued_bytes / CHUNK_BYTES)),
          memory_(memory) {}

    ~Bzip2BlockJob() {
        if (!thread_) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_->join();
    }

    // Starts decoding on a thread of its own; false when no thread could be started. A job that
    // is not started decodes on the reader's thread, a piece at a time as next asks for it.
    [[nodiscard]] bool start() {
        thread_ = try_start_thread([this] { run(); });
        return thread_.has_value();
    }

    // Waits for the next piece of output (moved into `chunk`), or for the block's end. The
    // piece `chunk` held before is kept for the job's next output, so that no piece is
    // allocated and cleared anew for every 128 KiB.
    Status next(Bytes& chunk) {
        if (!thread_) return next_here(chunk);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !chunks_.empty() || state_ != State::running; });
        if (!chunks_.empty()) {
            if (chunk.capacity() >= CHUNK_BYTES) spare_ = std::move(chunk);
            chunk = std::move(chunks_.front());
            chunks_.pop_front();
            lock.unlock();
            changed_.notify_all();
            return Status::chunk;
        }
        return state_ == State::done ? Status::done : Status::failed;
    }

private:
    enum class State { running, done, failed };

    // The block undone at the first call, then the next piece of its output in `chunk`; done or
    // failed once the output has ended, when the decoder and its memory go.
    Status produce(Bytes& chunk) {
        if (!decoder_) {
            decoder_ = std::make_unique<Bzip2BlockDecoder>(memory_);
            const bool decoded = decoder_->decode(stream_);
            stream_ = Bytes();
            if (!decoded) return end(Status::failed);
        }
        chunk.resize(CHUNK_BYTES);
        chunk.resize(decoder_->read(chunk));
        if (!chunk.empty()) return Status::chunk;
        return end(decoder_->sound() ? Status::done : Status::failed);
    }

    Status end(Status status) {
        decoder_.reset();
        return status;
    }

    // A job without a thread: each piece is produced when the reader asks for it.
    Status next_here(Bytes& chunk) {
        if (state_ != State::running) return state_ == State::done ? Status::done : Status::failed;
        const Status status = produce(chunk);
        if (status != Status::chunk) state_ = status == Status::done ? State::done : State::failed;
        return status;
    }

    void run() {
        for (;;) {
            Bytes chunk = fresh_chunk();
            const Status status = produce(chunk);
            if (status != Status::chunk) {
                finish(status == Status::done ? State::done : State::failed);
                return;
            }
            if (!push(std::move(chunk))) {
                finish(State::failed);
                return;
            }
        }
    }

    // A spent piece handed back by the reader, or a new one.
    Bytes fresh_chunk() {
        Bytes chunk;
        {
            std::lock_guard lock(mutex_);
            chunk = std::move(spare_);
            spare_ = Bytes();
        }
        return chunk;
    }

    // False when the reader has gone away and nobody wants the output any more.
    bool push(Bytes chunk) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return chunks_.size() < max_chunks_ || stop_; });
        if (stop_) return false;
        chunks_.push_back(std::move(chunk));
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    void finish(State state) {
        {
            std::lock_guard lock(mutex_);
            state_ = state;
        }
        changed_.notify_all();
    }

    Bytes stream_;
    std::size_t max_chunks_;
    Bzip2BlockMemory& memory_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Bytes> chunks_;
    Bytes spare_;
    State state_ = State::running;
    bool stop_ = false;
    std::unique_ptr<Bzip2BlockDecoder> decoder_;  // while the block's output lasts
    std::optional<StartedThread> thread_;
};

Bzip2ParallelReader::Bzip2ParallelReader(ByteView compressed, unsigned lookahead, std::size_t queued_bytes)
    : memory_(std::make_unique<MemorySource>(compressed)),
      source_(*memory_),
      offset_(0),
      length_(compressed.size()),
      input_(source_, 0, compressed.size()),
      lookahead_(lookahead),
      queued_bytes_(queued_bytes),
      block_memory_(std::make_unique<Bzip2BlockMemory>()) {
    locate_first_block();
    start_jobs();
}

Bzip2ParallelReader::Bzip2ParallelReader(ByteSource& source, std::uint64_t offset, std::uint64_t length,
                                         unsigned lookahead, std::size_t queued_bytes)
    : source_(source),
      offset_(offset),
      length_(length),
      input_(source, offset, length),
      lookahead_(lookahead),
      queued_bytes_(queued_bytes),
      block_memory_(std::make_unique<Bzip2BlockMemory>()) {
    locate_first_block();
    start_jobs();
}

Bzip2ParallelReader::~Bzip2ParallelReader() = default;

// Reads the range on until the window holds every bit before `end`; false when the range or
// the source ends first, or a read fails (sequential decoding then meets the same end or fault).
bool Bzip2ParallelReader::hold_bits_until(std::uint64_t end) {
    while ((input_.start() + input_.bytes().size()) * 8 < end) {
        const auto got = input_.extend(INPUT_PIECE);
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
// output) or the layout runs out. With no look-ahead, one job at a time decodes on the reader's
// thread.
void Bzip2ParallelReader::start_jobs() {
    using namespace bzip2;
    const unsigned in_work = first_output_ ? std::max(lookahead_, 1u) : std::clamp(lookahead_, 1u, 2u);
    while (layout_ == Layout::blocks && jobs_.size() < in_work) {
        const std::uint64_t begin = next_block_;
        const auto next = find_magic_ahead(begin);
        if (!next || next->position - begin > MAX_BLOCK_BITS) {
            layout_ = Layout::unknown;
            return;
        }
        const std::uint64_t base = input_.start() * 8;
        auto job = std::make_unique<Bzip2BlockJob>(
            standalone_block(input_.bytes(), level_, begin - base, next->position - base), queued_bytes_,
            *block_memory_);
        if (lookahead_ != 0 && !job->start()) {
            // No thread to be had: the blocks from here on are decoded on the reader's thread.
            layout_ = Layout::unknown;
            return;
        }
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
bool Bzip2ParallelReader::sound_end() {
    using namespace bzip2;
    if (layout_ != Layout::ended || !hold_bits_until(end_magic_ + MAGIC_BITS + CRC_BITS)) return false;
    return read_bits(input_.bytes(), end_magic_ + MAGIC_BITS - input_.start() * 8, CRC_BITS) == combined_crc_;
}

Result<std::size_t> Bzip2ParallelReader::read(std::span<std::uint8_t> out) {
    if (fallback_) return fallback_->read(out);
    if (out.empty() || ended_) return 0;
    std::size_t filled = 0;
    while (filled < out.size()) {
        if (chunk_used_ < chunk_.size()) {
            const std::size_t take = std::min(out.size() - filled, chunk_.size() - chunk_used_);
            std::memcpy(out.data() + filled, chunk_.data() + chunk_used_, take);
            chunk_used_ += take;
            filled += take;
            delivered_ += take;
            continue;
        }
        if (!jobs_.empty()) {
            const auto status = next_chunk();
            if (status == BlockJobStatus::failed) return read_sequentially(out, filled);
            if (status == BlockJobStatus::done) {
                jobs_.pop_front();
                start_jobs();
            }
            continue;
        }
        if (!sound_end()) return read_sequentially(out, filled);
        ended_ = true;
        break;
    }
    if (!ended_ && chunk_used_ == chunk_.size() && !settle_ahead()) return read_sequentially(out, filled);
    return filled;
}

// The first job's next piece of output, in chunk_; the first output of the stream lets the
// jobs after it start.
BlockJobStatus Bzip2ParallelReader::next_chunk() {
    chunk_used_ = 0;
    chunk_.clear();
    const auto status = jobs_.front()->next(chunk_);
    if (status == BlockJobStatus::chunk && !first_output_) {
        first_output_ = true;
        start_jobs();
    }
    return status;
}

// libbz2 stops a read inside a run of output without looking further, but at the end of a
// run (which every chunk end is) it goes on to the next run's symbols, and at the end of a
// block to the next block's header and tables or to the end-of-stream CRC, and fails the read
// for a fault there. The parallel path can vouch for what follows only when the job after
// this point has produced at least one byte (so libbz2 got past that look-ahead) or the
// stream ends soundly right here; otherwise sequential decoding must judge this read.
bool Bzip2ParallelReader::settle_ahead() {
    for (;;) {
        if (jobs_.empty()) {
            if (!sound_end()) return false;
            ended_ = true;
            return true;
        }
        const auto status = next_chunk();
        if (status == BlockJobStatus::chunk) return true;
        if (status == BlockJobStatus::failed) return false;
        jobs_.pop_front();
        start_jobs();
    }
}

Result<void> Bzip2ParallelReader::read_exact(std::span<std::uint8_t> out) {
    PELK_ASSIGN_OR_RETURN(const std::size_t filled, read(out));
    if (filled != out.size()) return fail(std::string(patch_failure::SHORT_READ));
    return {};
}

// Goes over to sequential decoding for good: decodes again from the start, passes over what
// was already handed out, then serves the rest of this read.
Result<std::size_t> Bzip2ParallelReader::read_sequentially(std::span<std::uint8_t> out, std::size_t filled) {
    jobs_.clear();
    chunk_ = Bytes();
    input_.drop_before(length_);
    fallback_ = std::make_unique<Bzip2StreamReader>(source_, offset_, length_);
    Bytes scratch(static_cast<std::size_t>(std::min<std::uint64_t>(delivered_, CHUNK_BYTES)));
    for (std::uint64_t skipped = 0; skipped < delivered_;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(delivered_ - skipped, scratch.size()));
        PELK_ASSIGN_OR_RETURN(const std::size_t got, fallback_->read({scratch.data(), piece}));
        // Only a layout misread in a way that every CRC still accepted could end here.
        if (got != piece) return fail(std::string(patch_failure::CORRUPT_BZIP2));
        skipped += got;
    }
    PELK_ASSIGN_OR_RETURN(const std::size_t more, fallback_->read(out.subspan(filled)));
    return filled + more;
}

}  // namespace pelk

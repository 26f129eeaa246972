// Reads one bzip2 stream like Bzip2StreamReader, with the same results for every sequence of
// reads, but decodes its blocks on the worker pool a little ahead of the reader. Each block is
// located by its magic, rewrapped as a stream of its own and decoded by a task; the reader
// expands the decoded block's runs straight into the caller's buffer. At most `lookahead` blocks
// are in work at once, each decoded in a context taken from a set that only fills as many as are
// decoded at the same moment, so memory stays bounded whatever the stream holds and however many
// workers the pool has. With a look-ahead of 0
// nothing is submitted: the blocks are decoded one at a time on the reader's thread, as the reads
// reach them. Until the first block has output, at most two are in work: the reader waits for
// the first, the second keeps another core busy meanwhile, and more would only slow the first.
//
// The located layout is only trusted while every block decodes with matching CRCs and the
// stream ends with the matching combined CRC. At the first doubt (a block that fails, a
// layout that cannot be found, a bad end) the reader decodes the stream again from its start
// with a Bzip2StreamReader, skips the bytes already handed out, and continues with that:
// faults are then reported exactly where the sequential reader reports them.
//
// The compressed bytes are read from their source in pieces: the reader holds the blocks in work
// and the one it is looking for the end of, never the whole range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bzip2/bit_layout.h"
#include "bzip2/block_decoder.h"
#include "bzip2/decode_contexts.h"
#include "bzip2/block_split.h"
#include "bzip2/stream_reader.h"
#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/source_window.h"
#include "common/worker_pool.h"

namespace pelk {

class Bzip2ParallelReader {
public:
    // The range [offset, offset + length) of `source`, which must outlive the reader, its blocks
    // decoded on `pool` in `contexts`, which must outlive the reader and have context_slots(lookahead)
    // slots for it besides those of the other readers it serves at the same time.
    // Locates the stream's first blocks and submits up to `lookahead` of them. It cannot fail: a
    // layout that is not found, or a failed read of the source, leaves the stream to sequential
    // decoding, which reports what is wrong.
    Bzip2ParallelReader(ByteSource& source, std::uint64_t offset, std::uint64_t length, unsigned lookahead,
                        WorkerPool& pool, Bzip2DecodeContexts& contexts);
    ~Bzip2ParallelReader();
    Bzip2ParallelReader(const Bzip2ParallelReader&) = delete;
    Bzip2ParallelReader& operator=(const Bzip2ParallelReader&) = delete;

    // The most blocks a reader with this look-ahead decodes at once.
    [[nodiscard]] static std::size_t context_slots(unsigned lookahead);

    // As Bzip2StreamReader::read and read_exact.
    [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> out);
    [[nodiscard]] Result<void> read_exact(std::span<std::uint8_t> out);

private:
    friend struct Bzip2ParallelReaderProbe;  // parallel_reader_internal.h

    struct BlockJob;
    // How far the blocks ahead are known: located up to the next block to hand out, up to the
    // end magic, or not at all (sequential decoding will read them).
    enum class Layout { blocks, ended, unlocated };

    void locate_first_block();
    void submit_blocks();
    [[nodiscard]] bool hold_bits_until(std::uint64_t end);
    [[nodiscard]] std::optional<bzip2::Magic> find_magic_ahead(std::uint64_t begin);
    [[nodiscard]] bool end_is_sound();
    [[nodiscard]] bool open_front_block();
    [[nodiscard]] std::unique_ptr<BlockJob> take_spare_job();
    void close_front_block();
    [[nodiscard]] bool next_read_vouched_for();
    Result<std::size_t> read_sequentially(std::span<std::uint8_t> out, std::size_t filled);

    ByteSource& source_;
    std::uint64_t offset_;
    std::uint64_t length_;
    SourceWindow input_;  // bit positions below count from the start of the range
    unsigned lookahead_;
    WorkerPool& pool_;
    Bzip2DecodeContexts& contexts_;
    char level_ = 0;
    Layout layout_ = Layout::unlocated;
    std::uint64_t next_block_ = 0;  // bit offset of the next block to hand to a job
    std::uint64_t end_magic_ = 0;   // bit offset of the end magic once layout_ is ended
    std::uint32_t combined_crc_ = 0;
    std::deque<std::unique_ptr<BlockJob>> jobs_;
    Bzip2BlockOutput output_;  // of the front job's block, while front_open_
    std::vector<std::unique_ptr<BlockJob>> spare_jobs_;  // closed, with their block memory
    bool front_open_ = false;
    std::uint64_t delivered_ = 0;
    bool ended_ = false;
    bool first_output_ = false;  // the first block has been opened: look further ahead
    std::unique_ptr<Bzip2StreamReader> fallback_;
};

}  // namespace pelk

// Reads one bzip2 stream like Bzip2StreamReader, with the same results for every sequence of
// reads, but decompresses its blocks on worker threads a little ahead of the reader. Each
// block is located by its magic, rewrapped as a stream of its own and decoded on its own
// thread; at most `lookahead` blocks are in work at once and each keeps at most `queued_bytes`
// of output waiting, so memory stays bounded whatever the stream holds. With a look-ahead of 0
// no thread is started: the blocks are decoded one at a time on the reader's thread, as the reads
// reach them. Until the first block has output, at most two are in work: the reader waits for
// the first, the second keeps the other core busy meanwhile, and on two cores any more would
// only slow the first one down.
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

#include "codec/bzip2_bits.h"
#include "codec/bzip2_block_split.h"
#include "codec/bzip2_stream_reader.h"
#include "codec/source_window.h"
#include "common/byte_stream.h"
#include "common/bytes.h"
#include "common/result.h"

namespace pelk {

class Bzip2BlockJob;
class Bzip2BlockMemory;

// What a block job hands the reader next: a piece of its output, the block's end, or a failure.
enum class BlockJobStatus { chunk, done, failed };

class Bzip2ParallelReader {
public:
    // Locates the stream's first blocks and starts decoding up to `lookahead` of them at once. It
    // cannot fail: a layout that is not found, or a system with no thread to spare, leaves the
    // stream to sequential decoding. `compressed` must outlive the reader.
    Bzip2ParallelReader(ByteView compressed, unsigned lookahead, std::size_t queued_bytes);
    // The range [offset, offset + length) of `source`, which must outlive the reader. A failed
    // read of the source leaves the stream to sequential decoding, which reports it.
    Bzip2ParallelReader(ByteSource& source, std::uint64_t offset, std::uint64_t length, unsigned lookahead,
                        std::size_t queued_bytes);
    ~Bzip2ParallelReader();
    Bzip2ParallelReader(const Bzip2ParallelReader&) = delete;
    Bzip2ParallelReader& operator=(const Bzip2ParallelReader&) = delete;

    // As Bzip2StreamReader::read and read_exact.
    [[nodiscard]] Result<std::size_t> read(std::span<std::uint8_t> out);
    [[nodiscard]] Result<void> read_exact(std::span<std::uint8_t> out);

private:
    friend struct Bzip2ParallelReaderProbe;  // bzip2_parallel_reader_internal.h

    enum class Layout { blocks, ended, unknown };

    void locate_first_block();
    void start_jobs();
    [[nodiscard]] bool hold_bits_until(std::uint64_t end);
    [[nodiscard]] std::optional<bzip2::Magic> find_magic_ahead(std::uint64_t begin);
    bool sound_end();
    bool settle_ahead();
    [[nodiscard]] BlockJobStatus next_chunk();
    Result<std::size_t> read_sequentially(std::span<std::uint8_t> out, std::size_t filled);

    std::unique_ptr<MemorySource> memory_;  // the source of a reader made from bytes in memory
    ByteSource& source_;
    std::uint64_t offset_;
    std::uint64_t length_;
    SourceWindow input_;  // bit positions below count from the start of the range
    unsigned lookahead_;
    std::size_t queued_bytes_;
    char level_ = 0;
    Layout layout_ = Layout::unknown;
    std::uint64_t next_block_ = 0;  // bit offset of the next block to hand to a job
    std::uint64_t end_magic_ = 0;   // bit offset of the end magic once layout_ is ended
    std::uint32_t combined_crc_ = 0;
    std::unique_ptr<Bzip2BlockMemory> block_memory_;  // before jobs_: it outlives them
    std::deque<std::unique_ptr<Bzip2BlockJob>> jobs_;
    Bytes chunk_;
    std::size_t chunk_used_ = 0;
    std::uint64_t delivered_ = 0;
    bool ended_ = false;
    bool first_output_ = false;  // the first block has handed out output: look further ahead
    std::unique_ptr<Bzip2StreamReader> fallback_;
};

}  // namespace pelk

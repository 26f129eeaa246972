// Fuzz target: the bzip2 stream readers that feed the patch decoder, against libbz2's own
// decompression of the whole buffer in one call. The first byte of the input picks the readers'
// settings (look-ahead, whether the pool has threads, the sizes of the reads); the rest is the
// compressed stream.
//
// The parallel reader (which locates the blocks, splits them into streams of their own and
// decodes them ahead on worker threads), once over bytes in memory and once over a source that
// must be read in pieces with foreign bytes around the range, must give exactly the results of
// the sequential reader for the same reads, and all of them the same bytes as libbz2 and then the
// stream's end, or the same failure as libbz2. A failure is final: the next read fails the same
// way. Bytes after the end-of-stream marker are ignored by all. Output is compared up to
// MAX_OUTPUT bytes.
#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bzip2/bzip2_messages.h"
#include "bzip2/parallel_reader.h"
#include "bzip2/stream_reader.h"
#include "common/byte_stream.h"
#include "common/processor_count.h"
#include "common/worker_pool.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/streamed_source.h"

namespace pelk {
namespace {

using fuzz::require;
using fuzz::StreamedSource;

constexpr std::size_t MAX_OUTPUT = std::size_t{2} << 20;

struct OneShot {
    Bytes output;
    enum class End { stream_end, failed, output_full } end;
    std::string failure;
};

// libbz2 given the whole input and room for MAX_OUTPUT bytes at once.
OneShot decompress_whole(ByteView compressed) {
    OneShot result;
    bz_stream stream{};
    require(BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK);
    result.output.resize(MAX_OUTPUT);
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(compressed.data()));
    stream.avail_in = static_cast<unsigned>(compressed.size());
    stream.next_out = reinterpret_cast<char*>(result.output.data());
    stream.avail_out = static_cast<unsigned>(MAX_OUTPUT);
    const int code = BZ2_bzDecompress(&stream);
    result.output.resize(MAX_OUTPUT - stream.avail_out);
    if (code == BZ_STREAM_END) {
        result.end = OneShot::End::stream_end;
    } else if (code == BZ_OK && stream.avail_out == 0) {
        result.end = OneShot::End::output_full;
    } else {
        result.end = OneShot::End::failed;
        // libbz2 returns with room left only when it has used up its input.
        result.failure = code == BZ_OK ? bzip2_messages::TRUNCATED
                         : code == BZ_DATA_ERROR_MAGIC ? bzip2_messages::NOT_BZIP2
                                                       : bzip2_messages::CORRUPT;
    }
    BZ2_bzDecompressEnd(&stream);
    return result;
}

constexpr std::array<std::size_t, 4> READ_SIZES = {1, 4093, 65536, 300000};

// What a reader handed out over a run of reads whose sizes cycle from `first_size`: every
// result in turn, and the bytes.
struct Transcript {
    std::vector<Result<std::size_t>> results;
    Bytes bytes;
    enum class End { stream_end, failed, output_full } end;

    friend bool operator==(const Transcript&, const Transcript&) = default;
};

template <typename Reader>
Transcript read_all(Reader& reader, unsigned first_size) {
    Transcript transcript;
    Bytes buffer(READ_SIZES.back());
    for (unsigned turn = first_size;; ++turn) {
        const std::size_t wanted = READ_SIZES[turn % READ_SIZES.size()];
        const auto got = reader.read(std::span<std::uint8_t>(buffer.data(), wanted));
        transcript.results.push_back(got);
        if (!got) {
            // A failure is final.
            const auto again = reader.read(std::span<std::uint8_t>(buffer.data(), 1));
            require(!again && again.error() == got.error());
            transcript.end = Transcript::End::failed;
            return transcript;
        }
        require(*got <= wanted);
        transcript.bytes.insert(transcript.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
        if (*got < wanted) {
            // Fewer bytes than asked for only at the stream's end, and then nothing more.
            const auto after = reader.read(std::span<std::uint8_t>(buffer.data(), 1));
            require(after && *after == 0);
            transcript.end = Transcript::End::stream_end;
            return transcript;
        }
        if (transcript.bytes.size() >= MAX_OUTPUT) {
            transcript.end = Transcript::End::output_full;
            return transcript;
        }
    }
}

bool same_prefix(const Bytes& a, const Bytes& b) {
    const std::size_t common = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
}

// libbz2 may write part of a block it then finds corrupt without counting those bytes as
// output, so after a failure only the bytes both hand out are compared.
void check_against_libbz2(const Transcript& transcript, const OneShot& expected) {
    switch (expected.end) {
        case OneShot::End::stream_end:
            require(transcript.end == Transcript::End::stream_end && transcript.bytes == expected.output);
            return;
        case OneShot::End::failed:
            require(transcript.end == Transcript::End::failed &&
                    transcript.results.back().error().detail == expected.failure && same_prefix(transcript.bytes, expected.output));
            return;
        case OneShot::End::output_full:
            // A reader that looks ahead may meet a fault past the compared output first.
            require(transcript.end != Transcript::End::stream_end && same_prefix(transcript.bytes, expected.output));
            return;
    }
}

}  // namespace
}  // namespace pelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk;
    if (size == 0) return 0;
    const std::uint8_t settings = data[0];
    const ByteView stream(data + 1, size - 1);
    const unsigned lookahead = settings & 3;  // 0: the blocks are decoded on this thread
    // A pool that could start no thread (every block is decoded where the reader waits for it),
    // or one of a worker per processor.
    static WorkerPool threadless(0);
    static WorkerPool workers(usable_processor_count());
    WorkerPool& pool = (settings >> 2) & 1 ? threadless : workers;
    const unsigned first_size = (settings >> 4) & 3;

    const OneShot expected = decompress_whole(stream);

    MemorySource memory(stream);
    Bzip2DecodeContexts contexts(2 * Bzip2ParallelReader::context_slots(lookahead));
    Bzip2ParallelReader in_memory(memory, 0, stream.size(), lookahead, pool, contexts);
    const Transcript parallel = read_all(in_memory, first_size);
    check_against_libbz2(parallel, expected);

    // The same stream in the middle of other bytes, read through a source in pieces.
    Bytes surrounded(7, 0x42);
    surrounded.insert(surrounded.end(), stream.begin(), stream.end());
    surrounded.insert(surrounded.end(), {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59});
    StreamedSource source(surrounded);
    Bzip2ParallelReader from_source(source, 7, stream.size(), lookahead, pool, contexts);
    require(read_all(from_source, first_size) == parallel);

    // The parallel reader promises the sequential reader's results for every sequence of reads.
    Bzip2StreamReader sequential(memory, 0, stream.size());
    require(read_all(sequential, first_size) == parallel);
    return 0;
}

#include "bzip2/parallel_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bzip2/bit_layout.h"
#include "bzip2/block_split.h"
#include "bzip2/parallel_reader_internal.h"
#include "bzip2/stream_reader.h"
#include "common/worker_pool.h"
#include "codec/patch_builder.h"
#include "common/random_bytes.h"

namespace pelk {
namespace {

Bytes sample(std::size_t size, std::uint32_t seed) {
    Bytes out = test::random_bytes(size, seed, 6);
    for (auto& b : out) b = static_cast<std::uint8_t>(b + 'a');
    return out;
}

// Everything a reader hands back over a sequence of reads: each read's bytes, until the first
// failure (its text) or the first read after the stream ended. Read sizes follow `pieces`,
// the last one repeating.
template <typename Reader>
std::vector<std::string> transcript(Reader& reader, const std::vector<std::size_t>& pieces) {
    std::vector<std::string> seen;
    for (std::size_t reads = 0; reads < 1'000'000; ++reads) {
        Bytes buffer(pieces[std::min(reads, pieces.size() - 1)]);
        const auto got = reader.read(buffer);
        if (!got) {
            const bool io = got.error().kind != ErrorKind::data;
            seen.push_back((io ? "I/O error: " : "error: ") + got.error().message);
            break;
        }
        seen.emplace_back(as_text(ByteView(buffer).first(*got)));
        if (*got == 0) break;
    }
    return seen;
}

// "" when both transcripts agree, else where and how they first differ (without the bulk).
std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    const auto brief = [](const std::string& text) { return text.size() > 80 ? text.substr(0, 80) + "..." : text; };
    for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        if (got[i] != expected[i]) return "read " + std::to_string(i) + ": " + brief(got[i]) + " instead of " + brief(expected[i]);
    }
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " reads instead of " + std::to_string(expected.size());
    return "";
}

struct Variant {
    std::string name;
    Bytes stream;
};

const Bytes& intact_stream() {
    static const Bytes stream = test::bzip2(sample(250000, 5), 1);
    return stream;
}

// Where each block of the intact stream starts, in bits, and how many bytes it decodes to.
struct BlockLayout {
    std::vector<std::uint64_t> starts;
    std::vector<std::size_t> sizes;
};

BlockLayout intact_layout() {
    const Bytes& stream = intact_stream();
    BlockLayout layout;
    std::uint64_t begin = bzip2::HEADER_BITS;
    for (;;) {
        const auto next = bzip2::find_magic(stream, begin + 80);
        EXPECT_TRUE(next);
        const Bytes block = bzip2::standalone_block(stream, '1', begin, next->position);
        MemorySource source(block);
        Bzip2StreamReader reader(source, 0, block.size());
        Bytes out(200000);
        layout.starts.push_back(begin);
        layout.sizes.push_back(reader.read(out).value_or(0));
        if (next->end_of_stream) return layout;
        begin = next->position;
    }
}

// The stream of three blocks (block size 1, 250,000 bytes), intact and damaged in every part:
// header, block magics, CRCs and tables, block data, end magic, combined CRC; and cut at
// many points.
std::vector<Variant> variants() {
    const Bytes& intact = intact_stream();
    const auto second = static_cast<std::size_t>(intact_layout().starts.at(1) / 8);
    std::vector<Variant> out = {{"intact", intact}, {"empty", {}}, {"header only", Bytes(intact.begin(), intact.begin() + 4)}};
    Bytes trailing = intact;
    trailing.insert(trailing.end(), {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
    out.push_back({"trailing bytes", trailing});
    // Found by fuzzing: the block's data holds a stream header and a block magic and is cut
    // after them, so the block taken to end at that magic decodes on its own (its data then
    // reaches into the rewrapped trailer) although the stream never gets past the block.
    const Bytes magic_inside = {0x42, 0x5a, 0x68, 0x36, 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0xed, 0x01, 0xaf, 0x98, 0x00,
                                0x00, 0x00, 0x42, 0x00, 0x64, 0x10, 0x40, 0x00, 0x20, 0x00, 0x30, 0xcd, 0x00, 0x90, 0x16,
                                0x41, 0x5a, 0x68, 0x36, 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0x66, 0xa2, 0xda};
    out.push_back({"magic inside a cut block", magic_inside});
    const std::size_t n = intact.size();
    for (const std::size_t at : {std::size_t{3}, std::size_t{5}, std::size_t{12}, std::size_t{40}, second,
                                 second + 1, second + 8, second + 12, second + 20, second + 40, second + 200, n / 2,
                                 n - 9, n - 6, n - 2}) {
        Bytes flipped = intact;
        flipped[at] ^= 0x10;
        out.push_back({"flipped at " + std::to_string(at), flipped});
    }
    for (const std::size_t at : {std::size_t{10}, second - 1, second + 3, n / 2, n - 10, n - 5, n - 1}) {
        out.push_back({"cut at " + std::to_string(at), Bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(at))});
    }
    return out;
}

// Read sizes that end inside runs, at chunk ends, at block ends and at the stream's end.
std::vector<std::vector<std::size_t>> read_patterns() {
    const auto sizes = intact_layout().sizes;
    EXPECT_EQ(sizes.size(), 3u);
    return {{24}, {65536}, {300000}, {sizes[0], sizes[1], sizes[2], 7}, {sizes[0] + sizes[1], sizes[2]},
            {sizes[0] - 1, 1, sizes[1] + 1}};
}

std::string pattern_name(const std::vector<std::size_t>& pieces) {
    std::string name;
    for (const auto piece : pieces) name += std::to_string(piece) + " ";
    return name;
}

// How a reader's blocks are decoded: the look-aheads the patch decoder uses, on the process's
// pool and on one that could start no thread; look-ahead 0 decodes them on the reader's thread.
struct Setting {
    unsigned lookahead;
    bool threadless;
    std::string name() const {
        return "look-ahead " + std::to_string(lookahead) + (threadless ? ", no thread to be had" : "");
    }
};
constexpr Setting SETTINGS[] = {{0, false}, {1, false}, {3, false}, {3, true}};

WorkerPool& pool_for(const Setting& setting) {
    static WorkerPool threadless(0);
    static WorkerPool three(3);
    return setting.threadless ? threadless : three;
}

TEST(Bzip2ParallelReader, SameResultsAsTheSequentialReader) {
    for (const auto& v : variants()) {
        for (const auto& pieces : read_patterns()) {
            MemorySource memory(v.stream);
            Bzip2StreamReader sequential(memory, 0, v.stream.size());
            const std::vector<std::string> expected = transcript(sequential, pieces);
            for (const Setting& setting : SETTINGS) {
                SCOPED_TRACE(v.name + ", reads of " + pattern_name(pieces) + ", " + setting.name());
                MemorySource source(v.stream);
                Bzip2DecodeContexts contexts(Bzip2ParallelReader::context_slots(setting.lookahead));
                Bzip2ParallelReader parallel(source, 0, v.stream.size(), setting.lookahead, pool_for(setting),
                                             contexts);
                EXPECT_EQ(first_difference(transcript(parallel, pieces), expected), "");
            }
        }
    }
}

// The stream as part of a file: bytes before and after it, and every byte fetched by a read at
// an offset rather than seen in memory.
class EmbeddedSource final : public ByteSource {
public:
    explicit EmbeddedSource(ByteView stream) : bytes_(PADDING, 0x5A) {
        bytes_.insert(bytes_.end(), stream.begin(), stream.end());
        bytes_.insert(bytes_.end(), PADDING, 0xA5);
    }
    std::uint64_t size() const override { return bytes_.size(); }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        MemorySource memory(bytes_);
        return memory.read_at(offset, out);
    }
    static constexpr std::size_t PADDING = 1000;

private:
    Bytes bytes_;
};

TEST(Bzip2ParallelReader, SameResultsWhenTheStreamIsReadFromASourceInPieces) {
    WorkerPool pool(3);
    Bzip2DecodeContexts contexts(Bzip2ParallelReader::context_slots(3));
    for (const auto& v : variants()) {
        SCOPED_TRACE(v.name);
        EmbeddedSource source(v.stream);
        MemorySource memory(v.stream);
        Bzip2StreamReader sequential(memory, 0, v.stream.size());
        Bzip2ParallelReader parallel(source, EmbeddedSource::PADDING, v.stream.size(), 3, pool, contexts);
        EXPECT_EQ(first_difference(transcript(parallel, {65536}), transcript(sequential, {65536})), "");
    }
    // Random bytes do not compress: a stream of about 1.2 MB in 12 blocks is read through a window
    // that grows and moves several times, with block magics across the pieces it reads.
    const Bytes random = test::random_bytes(1'200'000, 9);
    const Bytes stream = test::bzip2(random, 1);
    EmbeddedSource source(stream);
    Bzip2ParallelReader reader(source, EmbeddedSource::PADDING, stream.size(), 3, pool, contexts);
    Bytes out(random.size() + 1);
    EXPECT_EQ(reader.read(out), Result<std::size_t>(random.size()));
    EXPECT_TRUE(std::equal(random.begin(), random.end(), out.begin()));
    EXPECT_FALSE(Bzip2ParallelReaderProbe::sequential(reader));
}

TEST(Bzip2ParallelReader, SoundStreamsStayOnTheFastPath) {
    // The fast path must carry intact streams all the way, or it only adds work.
    for (const Setting& setting : SETTINGS) {
        for (const auto& v : variants()) {
            if (v.name != "intact" && v.name != "trailing bytes") continue;
            for (const auto& pieces : read_patterns()) {
                SCOPED_TRACE(v.name + ", reads of " + pattern_name(pieces) + ", " + setting.name());
                MemorySource source(v.stream);
                Bzip2DecodeContexts contexts(Bzip2ParallelReader::context_slots(setting.lookahead));
                Bzip2ParallelReader reader(source, 0, v.stream.size(), setting.lookahead, pool_for(setting), contexts);
                const auto seen = transcript(reader, pieces);
                EXPECT_EQ(seen.back(), "");
                EXPECT_FALSE(Bzip2ParallelReaderProbe::sequential(reader));
            }
        }
    }
}

}  // namespace
}  // namespace pelk

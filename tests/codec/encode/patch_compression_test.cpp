#include "codec/encode/patch_compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "codec/bsdiff_format.h"
#include "bzip2/block_cuts.h"
#include "bzip2/writer.h"
#include "codec/patch_reference.h"

namespace pelk {
namespace {

constexpr std::size_t LIMIT = Bzip2BlockCuts::block_limit(PATCH_BZIP2_LEVEL);

// What one compressor writes for the whole input, fed the way the encoder feeds it.
Bytes one_compressor(const Bytes& input) {
    Bzip2Writer writer(PATCH_BZIP2_LEVEL);
    for (std::size_t at = 0; at < input.size(); at += 4096)
        EXPECT_TRUE(writer.write(ByteView(input).subspan(at, std::min<std::size_t>(4096, input.size() - at))));
    return writer.finish().value();
}

// The extra stream of a patch whose single record copies the whole input, compressed on a pool
// of `threads`.
Bytes spliced_extra_stream(const Bytes& input, unsigned threads) {
    const std::vector<bsdiff::ControlRecord> records = {{0, static_cast<std::int64_t>(input.size()), 0}};
    const PatchStreams streams(records, {}, input);
    WorkerPool pool(threads);
    const Bytes patch = compress_patch(streams, input.size(), pool).value();
    const auto control_size = static_cast<std::size_t>(bsdiff::read_offset(patch.data() + 8));
    const auto difference_size = static_cast<std::size_t>(bsdiff::read_offset(patch.data() + 16));
    return Bytes(patch.begin() + static_cast<std::ptrdiff_t>(bsdiff::HEADER_BYTES + control_size + difference_size),
                 patch.end());
}

// Random bytes that never repeat their neighbour: every byte takes one place in a block.
Bytes without_runs(std::size_t size) {
    std::mt19937 random(static_cast<std::uint32_t>(size));
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(random());
        if (i > 0 && out[i] == out[i - 1]) ++out[i];
    }
    return out;
}

// Runs of every length from 1 to 300, so blocks end inside runs and after runs of 255.
Bytes with_runs(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) out.insert(out.end(), 1 + random() % 300, static_cast<std::uint8_t>(random() % 4));
    out.resize(size);
    return out;
}

// Within one block of one compressor: random bytes, each followed by the byte one table gives
// for it in the first of `count` equal parts, another table in the second and so on. A bzip2
// block sorts the bytes by what follows them, so in one block the tables mix in every context.
Bytes of_kinds(std::size_t size, std::size_t count) {
    std::mt19937 random(4);
    std::vector<std::array<std::uint8_t, 256>> follower(count);
    for (auto& table : follower) {
        std::iota(table.begin(), table.end(), 0);
        std::shuffle(table.begin(), table.end(), random);
    }
    Bytes out;
    while (out.size() < size) {
        const auto byte = static_cast<std::uint8_t>(random());
        out.push_back(byte);
        out.push_back(follower[std::min(out.size() * count / size, count - 1)][byte]);
    }
    out.resize(size);
    return out;
}

// The stream holds the input exactly for the reference decoder, the same bytes whatever the
// number of workers, and never more than one compressor writes (whose blocks it starts from).
TEST(PatchCompression, SplicedStreamHoldsTheInputInNoMoreThanOneCompressorWrites) {
    const struct {
        std::string name;
        Bytes input;
    } cases[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"one block less one byte", without_runs(LIMIT - 1)},
        {"block just full", without_runs(LIMIT)},
        {"block full by the last byte", without_runs(LIMIT + 1)},
        {"one byte into the next block", without_runs(LIMIT + 2)},
        {"several blocks", without_runs(3 * LIMIT + 1000)},
        {"runs", with_runs(4 * LIMIT, 1)},
        {"runs and random bytes", [] {
             Bytes out = with_runs(LIMIT, 2);
             std::mt19937 random(3);
             for (std::size_t i = 0; i < LIMIT; ++i) out.push_back(static_cast<std::uint8_t>(random()));
             return out;
         }()},
        {"two kinds of bytes in one block", of_kinds(LIMIT / 2, 2)},
        {"four kinds of bytes in one block", of_kinds(LIMIT / 2, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = spliced_extra_stream(c.input, 0);
        EXPECT_TRUE(test::bunzip(stream) == c.input);
        EXPECT_TRUE(spliced_extra_stream(c.input, 2) == stream);
        EXPECT_LE(stream.size(), one_compressor(c.input).size());
    }
}

// A block whose halves, or quarters, differ in kind is written as blocks of their own, when that
// is smaller.
TEST(PatchCompression, BlockOfSeveralKindsIsSplitWhereThatIsSmaller) {
    for (const std::size_t count : {2, 4}) {
        SCOPED_TRACE(count);
        const Bytes input = of_kinds(LIMIT / 2, count);
        const Bytes stream = spliced_extra_stream(input, 1);
        EXPECT_LT(stream.size() + stream.size() / 10, one_compressor(input).size());
    }
}

}  // namespace
}  // namespace pelk

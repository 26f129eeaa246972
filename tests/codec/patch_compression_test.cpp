#include "codec/patch_compression.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/bsdiff_format.h"
#include "bzip2/block_cuts.h"
#include "bzip2/writer.h"

namespace pelk {
namespace {

constexpr std::size_t LIMIT = Bzip2BlockCuts::block_limit(PATCH_BZIP2_LEVEL);

// What one compressor writes for the whole input, fed the way the encoder feeds it.
Bytes one_compressor(const Bytes& input) {
    Bzip2Writer writer(PATCH_BZIP2_LEVEL);
    for (std::size_t at = 0; at < input.size(); at += 4096)
        writer.write(ByteView(input).subspan(at, std::min<std::size_t>(4096, input.size() - at)));
    return writer.finish();
}

// The extra stream of a patch whose single record copies the whole input.
Bytes spliced_extra_stream(const Bytes& input, unsigned workers) {
    const std::vector<bsdiff::ControlRecord> records = {{0, static_cast<std::int64_t>(input.size()), 0}};
    const PatchStreams streams(records, {}, input);
    const Bytes patch = compress_patch(streams, input.size(), workers);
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

TEST(PatchCompression, SplicedStreamIsWhatOneCompressorWrites) {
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes expected = one_compressor(c.input);
        EXPECT_TRUE(spliced_extra_stream(c.input, 1) == expected);
        EXPECT_TRUE(spliced_extra_stream(c.input, 3) == expected);
    }
}

}  // namespace
}  // namespace pelk

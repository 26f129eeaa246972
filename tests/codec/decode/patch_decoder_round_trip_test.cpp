// Patches from our own encoder are rebuilt exactly by the decoder, including the empty and
// chunk-boundary cases that Debian's bsdiff cannot produce or lays out differently.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/decode/patch_decoder.h"
#include "codec/encode/patch_encoder.h"
#include "codec/patch_samples.h"

namespace pelk {
namespace {

using test::concat;
using test::edited;
using test::random_bytes;

// The first bytes of the test program itself: real machine code, headers and tables.
Bytes program_slice(std::size_t size) {
    std::ifstream in(PELK_BINARY, std::ios::binary);
    Bytes out(size);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

struct RoundTripCase {
    std::string name;
    Bytes old_bytes;
    Bytes new_bytes;
};

std::vector<RoundTripCase> round_trip_cases() {
    constexpr std::size_t chunk = 524288;
    const Bytes random = random_bytes(80000, 31);
    const Bytes text = test::text_lines(2500, 32);
    const Bytes program = program_slice(400000);
    const Bytes around_chunk = random_bytes(chunk, 33);
    return {
        {"empty to empty", {}, {}},
        {"empty to some bytes", {}, random_bytes(1000, 34)},
        {"some bytes to empty", random, {}},
        {"one byte to one byte", {'a'}, {'b'}},
        {"random", random, edited(random, 82000, 35)},
        {"text", text, edited(text, text.size() - 300, 36)},
        {"program", program, edited(program, program.size() + 2048, 37)},
        {"new one byte below the chunk size", around_chunk, edited(around_chunk, chunk - 1, 38)},
        {"new at the chunk size", around_chunk, edited(around_chunk, chunk, 39)},
        {"new one byte above the chunk size", around_chunk, edited(around_chunk, chunk + 1, 40)},
        {"new over two chunks", around_chunk, edited(around_chunk, 2 * chunk + 4096, 41)},
        {"alignment carried into the next chunk", concat(around_chunk, test::address_table_bytes(chunk, 42)),
         concat(around_chunk, test::address_table_bytes(chunk, 42, 0x1000))},
    };
}

TEST(PatchRoundTrip, DecoderRebuildsWhatOurEncoderEncoded) {
    WorkerPool pool(3);
    for (const auto& c : round_trip_cases()) {
        SCOPED_TRACE(c.name);
        const auto patch = encode_patch(c.old_bytes, c.new_bytes, pool);
        ASSERT_TRUE(patch) << patch.error().message;
        // The exact size, and a limit far above what the output needs.
        for (const std::uint64_t limit : {std::uint64_t{c.new_bytes.size()}, std::uint64_t{1} << 31}) {
            const auto rebuilt = decode_patch(c.old_bytes, *patch, limit, pool);
            ASSERT_TRUE(rebuilt) << rebuilt.error().detail;
            EXPECT_TRUE(*rebuilt == c.new_bytes);
        }
    }
}

}  // namespace
}  // namespace pelk

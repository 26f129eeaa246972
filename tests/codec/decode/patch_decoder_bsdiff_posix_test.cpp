// Patches made by Debian's bsdiff program are rebuilt exactly by our decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/decode/patch_decoder.h"
#include "codec/peer_programs_posix.h"
#include "codec/patch_samples.h"

namespace pelk {
namespace {

using test::read_file_bytes;

class BsdiffInterop : public test::PeerProgramTest {
protected:
    // The patch that Debian's bsdiff writes for the two contents.
    Bytes bsdiff(ByteView old_bytes, ByteView new_bytes) const {
        put("old", old_bytes);
        put("new", new_bytes);
        run("bsdiff", {"old", "new", "patch"});
        return take("patch");
    }
};

struct InteropCase {
    std::string name;
    Bytes old_bytes;
    Bytes new_bytes;
};

std::vector<InteropCase> interop_cases() {
    using namespace test;
    constexpr std::size_t chunk = 524288;
    const Bytes random = random_bytes(100000, 11);
    const Bytes text = text_lines(3000, 12);
    const Bytes ninja = read_file_bytes("/usr/bin/ninja");
    const Bytes around_chunk = random_bytes(chunk, 13);
    return {
        {"random", random, edited(random, 103000, 21)},
        {"text", text, edited(text, text.size() + 500, 22)},
        {"real executable, edited", ninja, edited(ninja, ninja.size() + 4096, 23)},
        {"real executable, another program", read_file_bytes("/usr/bin/bsdiff"), read_file_bytes("/usr/bin/bspatch")},
        {"one byte to one byte", {'a'}, {'b'}},
        {"one byte to three", {'a'}, {'a', 'b', 'c'}},
        {"three bytes to one", {'a', 'b', 'c'}, {'c'}},
        {"new one byte below the chunk size", around_chunk, edited(around_chunk, chunk - 1, 24)},
        {"new at the chunk size", around_chunk, edited(around_chunk, chunk, 25)},
        {"new one byte above the chunk size", around_chunk, edited(around_chunk, chunk + 1, 26)},
    };
}

TEST_F(BsdiffInterop, DecoderRebuildsWhatBsdiffEncoded) {
    // Debian's bsdiff cannot read an empty file (it maps it), so empty inputs are covered by
    // the hand-made patches and the round trips with our own encoder instead.
    WorkerPool pool(3);
    for (const auto& c : interop_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.old_bytes.empty());
        const Bytes patch = bsdiff(c.old_bytes, c.new_bytes);
        const auto rebuilt = decode_patch(c.old_bytes, patch, c.new_bytes.size(), pool);
        ASSERT_TRUE(rebuilt) << rebuilt.error().detail;
        EXPECT_TRUE(*rebuilt == c.new_bytes);
    }
}

}  // namespace
}  // namespace pelk

// Our patches against a real peer: Debian's `bspatch` (classic bsdiff 4.3) must rebuild the new
// file from every patch the encoder writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec/encode/chunked_search.h"
#include "codec/encode/encoder_settings.h"
#include "codec/encode/patch_encoder.h"
#include "codec/encode/patch_encoder_internal.h"
#include "codec/peer_programs_posix.h"
#include "codec/patch_samples.h"
#include "codec/small_content_pairs.h"

namespace pelk {
namespace {

namespace fs = std::filesystem;
using test::concat;
using test::program_bytes;
using test::random_bytes;
using test::text_bytes;

constexpr std::size_t CHUNK = SEARCH_CHUNK_BYTES;

class PatchEncoderBspatch : public test::PeerProgramTest {
protected:
    // Encodes (with the index given, or the one encode_patch chooses), lets bspatch apply the
    // patch, and returns what bspatch wrote.
    Bytes through_bspatch(const Bytes& old_content, const Bytes& new_content,
                          std::optional<OldIndex> index = std::nullopt) const {
        WorkerPool pool(3);
        const auto patch = encode_patch_with(old_content, new_content, pool, index);
        EXPECT_TRUE(patch.has_value());
        put("old", old_content);
        put("patch", patch.value_or(Bytes{}));
        fs::remove(testing::utf8_path(tree_.path("new")));
        run("bspatch", {"old", "new", "patch"});
        return take("new");
    }
};

struct InteropCase {
    std::string name;
    Bytes old_content;
    Bytes new_content;
};

TEST_F(PatchEncoderBspatch, RebuildsTheNewFile) {
    const Bytes executable = test::read_file_bytes(PELK_BINARY);
    ASSERT_GT(executable.size(), 10000u);
    Bytes edited = test::with_inserted(executable, executable.size() / 3, text_bytes(777, 1));
    edited = test::with_erased(edited, edited.size() / 2, 1234);
    for (std::size_t at = 100; at < edited.size(); at += 4099) edited[at] ^= 0x01;
    const Bytes program = program_bytes(CHUNK + 100, 2);

    const std::vector<InteropCase> cases = {
        {"both empty", {}, {}},
        {"empty old", {}, text_bytes(1000, 3)},
        {"empty new", text_bytes(1000, 3), {}},
        {"tiny", {1, 2, 3}, {1, 2, 4, 3}},
        {"random", random_bytes(40000, 4), concat(random_bytes(20000, 4), random_bytes(20000, 5))},
        {"text", text_bytes(60000, 6), test::with_inserted(text_bytes(60000, 6), 30000, text_bytes(500, 7))},
        {"real executable", executable, edited},
        {"one byte below a chunk", program, program_bytes(CHUNK - 1, 2, 0x100)},
        {"exactly one chunk", program, program_bytes(CHUNK, 2, 0x100)},
        {"one byte above a chunk", program, program_bytes(CHUNK + 1, 2, 0x100)},
        {"three chunks", program, concat(program_bytes(2 * CHUNK, 2, 0x100), text_bytes(5000, 8))},
        {"alignment carried into the next chunk", concat(program, test::address_table_bytes(CHUNK, 14)),
         concat(program, test::address_table_bytes(CHUNK, 14, 0x1000))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(through_bspatch(c.old_content, c.new_content) == c.new_content);
    }
}

// The index of identical runs and gaps, on the edits it must get right: bspatch rebuilds them.
TEST_F(PatchEncoderBspatch, RebuildsTheNewFileFromTheRunsIndex) {
    const Bytes program = program_bytes(2 * CHUNK + 300, 9);
    const Bytes repeated = test::repeated_block_content(10);
    const std::vector<InteropCase> cases = {
        {"one byte changed", program, test::with_byte_changed(program, CHUNK - 1)},
        {"insertion", program, test::with_inserted(program, CHUNK + 10, text_bytes(3000, 11))},
        {"deletion", program, test::with_erased(program, 1000, 5000)},
        {"moved block", program, test::with_block_moved(program, 0, 200000, 600000)},
        {"repeated block", repeated, test::with_erased(repeated, 100, 3100)},
        {"nothing in common", random_bytes(40000, 12), random_bytes(40000, 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(through_bspatch(c.old_content, c.new_content, OldIndex::runs) == c.new_content);
    }
}

// Small contents of every shape and edit, as the decoder's property test has them.
TEST_F(PatchEncoderBspatch, RebuildsSmallContentsOfEveryShape) {
    for (const test::ContentPair& pair : test::small_content_pairs()) {
        SCOPED_TRACE(pair.name);
        EXPECT_TRUE(through_bspatch(pair.old_content, pair.new_content) == pair.new_content);
    }
}

// An old content one byte above the limit, reserved but never touched: the encoder must refuse it
// before reading a byte.
TEST(PatchEncoderLimit, RefusesOldContentAboveTheLimit) {
    const std::size_t size = MAX_PATCH_OLD_BYTES + 1;
    void* reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    const ByteView old_content(static_cast<const std::uint8_t*>(reserved), size);
    WorkerPool pool(0);
    const auto patch = encode_patch(old_content, Bytes{1, 2, 3}, pool);
    munmap(reserved, size);
    ASSERT_FALSE(patch.has_value());
    EXPECT_EQ(patch.error().message,
              "old content of 2147483647 bytes is above the patch encoder's limit of 2147483646 bytes");
}

}  // namespace
}  // namespace pelk

#include "create/patch_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "codec/decode/patch_decoder.h"
#include "tree/sha256.h"
#include "tree/temp_tree.h"

namespace pelk {
namespace {

using pelk::testing::TempTree;

Bytes bytes_of(std::string_view text) {
    const ByteView view = as_bytes(text);
    return {view.begin(), view.end()};
}

// Content that a patch of a few changed bytes rebuilds far below the 90 percent rule.
std::string patchable(char changed) {
    std::string content(50000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) % 251);
    content[777] = changed;
    return content;
}

struct Fixture {
    explicit Fixture(unsigned threads) : pool(threads), payloads(tree.root()), patches(pool, payloads, entries) {}

    // An entry of the walk's list, started as a changed file of these contents.
    std::size_t start(std::string_view old_content, std::string_view new_content) {
        entries.push_back(FileEntry{});
        const std::size_t index = entries.size() - 1;
        const auto started = patches.start(index, bytes_of(old_content), bytes_of(new_content));
        EXPECT_TRUE(started.has_value()) << started.error().message;
        EXPECT_EQ(entries[index].old_sha256, std::optional<std::string>(sha256_hex(as_bytes(old_content))));
        EXPECT_EQ(entries[index].new_sha256, std::optional<std::string>(sha256_hex(as_bytes(new_content))));
        return index;
    }

    TempTree tree;
    WorkerPool pool;
    PayloadStore payloads;
    std::vector<FileEntry> entries;
    PatchQueue patches;
};

// Whatever the pool (none of its threads: each encode runs when the walk waits for it), each
// entry gets its digests and a patch that rebuilds its new content or, when no patch pays, the
// new content whole, under the number taken when its encode started, between the numbers of the
// payloads written directly. The first file, the largest, is encoded on the calling thread; the
// smaller ones after it fit beside each other and wait on the pool.
TEST(PatchQueue, CompletesEachEntryUnderTheNumberTakenAtItsStart) {
    const std::string old_big = patchable('a');
    const std::string new_big = patchable('b');
    for (const unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads);
        Fixture f(threads);
        const std::size_t big = f.start(old_big, new_big);
        EXPECT_EQ(f.entries[big].payload, std::optional<std::string>("payload/000000.bin"));
        const auto added = f.payloads.write_next(as_bytes(std::string_view("added")));
        ASSERT_TRUE(added.has_value()) << added.error().message;
        const std::size_t from_empty = f.start("", "built from nothing");
        const std::size_t small = f.start("tiny", "tinier");
        ASSERT_TRUE(f.patches.finish_all().has_value());

        EXPECT_EQ(f.entries[big].action, FileAction::patch);
        EXPECT_EQ(f.entries[big].payload, std::optional<std::string>("payload/000000.bin"));
        const Bytes patch = bytes_of(f.tree.read("000000.bin"));
        const auto rebuilt = decode_patch(as_bytes(old_big), patch, new_big.size(), f.pool);
        ASSERT_TRUE(rebuilt.has_value());
        EXPECT_EQ(as_text(*rebuilt), new_big);

        EXPECT_EQ(*added, "payload/000001.bin");
        EXPECT_EQ(f.entries[from_empty].action, FileAction::replace);
        EXPECT_EQ(f.entries[from_empty].payload, std::optional<std::string>("payload/000002.bin"));
        EXPECT_EQ(f.tree.read("000002.bin"), "built from nothing");
        EXPECT_EQ(f.entries[small].action, FileAction::replace);
        EXPECT_EQ(f.entries[small].payload, std::optional<std::string>("payload/000003.bin"));
        EXPECT_EQ(f.tree.read("000003.bin"), "tinier");
        EXPECT_EQ(f.payloads.count(), 4u);
    }
}

// On a pool without threads an encode runs only when the walk waits for it, so what the queue
// still holds shows in the entries: a path that fits beside the pending encodes leaves them
// pending; one that needs as much as the largest path before it ends them all first.
TEST(PatchQueue, HoldsTogetherOnlyWhatFitsBesideTheLargestPathMetSoFar) {
    Fixture f(0);
    constexpr std::uint64_t large = std::uint64_t{1} << 30;
    ASSERT_TRUE(f.patches.make_room(large).has_value());  // a large file read and found unchanged
    const std::size_t first = f.start("old one", "new one");
    const std::size_t second = f.start("old two", "new two");
    ASSERT_TRUE(f.patches.make_room(1 << 20).has_value());
    EXPECT_FALSE(f.entries[first].payload.has_value());
    EXPECT_FALSE(f.entries[second].payload.has_value());

    ASSERT_TRUE(f.patches.make_room(large).has_value());
    EXPECT_EQ(f.entries[first].payload, std::optional<std::string>("payload/000000.bin"));
    EXPECT_EQ(f.entries[second].payload, std::optional<std::string>("payload/000001.bin"));
    EXPECT_EQ(f.tree.read("000001.bin"), "new two");

    // Above every path before it: the encode pending is ended first.
    const std::size_t third = f.start("old three", "new three");
    ASSERT_TRUE(f.patches.make_room(large + 1).has_value());
    EXPECT_EQ(f.entries[third].payload, std::optional<std::string>("payload/000002.bin"));
}

// A payload that cannot be written fails the run with the write's message when its encode ends:
// at once for a file encoded on the calling thread, at the wait for one pending on the pool.
TEST(PatchQueue, APayloadThatCannotBeWrittenFailsWhenItsEncodeEnds) {
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "pending on the pool" : "encoded on the calling thread");
        Fixture f(2);
        f.tree.write("000000.bin", "in the way");
        if (pending) {
            ASSERT_TRUE(f.patches.make_room(std::uint64_t{1} << 30).has_value());
        }
        f.entries.push_back(FileEntry{});
        const auto started = f.patches.start(0, bytes_of("old"), bytes_of("new"));
        const auto failed = pending ? (started.has_value() ? f.patches.finish_all() : started) : started;
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message.rfind("create ", 0), 0u) << failed.error().message;
        EXPECT_EQ(started.has_value(), pending);
    }
}

}  // namespace
}  // namespace pelk

#include "codec/encode/patch_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/encode/chunked_search.h"
#include "codec/encode/encoder_settings.h"
#include "codec/encode/patch_encoder_internal.h"
#include "codec/patch_reference.h"
#include "codec/patch_samples.h"

namespace pelk {
namespace {

using test::concat;
using test::program_bytes;
using test::random_bytes;
using test::text_bytes;

constexpr std::size_t CHUNK = SEARCH_CHUNK_BYTES;

// Encoded on a pool of three workers, and read back through our reading of the format.
test::DecodedPatch encode_and_decode(const Bytes& old_content, const Bytes& new_content) {
    WorkerPool pool(3);
    const auto patch = encode_patch(old_content, new_content, pool);
    EXPECT_TRUE(patch.has_value()) << patch.error().message;
    std::string problem;
    auto decoded = test::decode(*patch, problem);
    EXPECT_TRUE(decoded.has_value()) << problem;
    return decoded.value_or(test::DecodedPatch{});
}

struct RoundTripCase {
    std::string name;
    Bytes old_content;
    Bytes new_content;
};

std::vector<RoundTripCase> round_trip_cases() {
    const Bytes text = text_bytes(20000, 1);
    const Bytes random = random_bytes(30000, 2);
    const Bytes program = program_bytes(200000, 3);
    const Bytes big = program_bytes(CHUNK + 4096, 4);
    return {
        {"both empty", {}, {}},
        {"empty old", {}, text},
        {"empty new", text, {}},
        {"one byte each", {7}, {9}},
        {"new shorter than the search margin", text, Bytes(text.begin(), text.begin() + 11)},
        {"identical", program, program},
        {"one byte changed", text, test::with_byte_changed(text, 12345)},
        {"first and last byte changed", text,
         test::with_byte_changed(test::with_byte_changed(text, 0), text.size() - 1)},
        {"insertion", text, test::with_inserted(text, 7000, random_bytes(3000, 5))},
        {"deletion", text, test::with_erased(text, 5000, 4000)},
        {"shifted blocks", program, test::with_halves_swapped(program)},
        {"unrelated random", random, random_bytes(30000, 6)},
        {"random with a shared middle", random,
         concat(concat(random_bytes(1000, 7), Bytes(random.begin() + 5000, random.begin() + 25000)),
                random_bytes(1000, 8))},
        {"addresses moved", program, program_bytes(200000, 3, 0x40)},
        {"long runs", Bytes(50000, 0), concat(Bytes(30000, 0), Bytes(30000, 1))},
        {"new of exactly one chunk", big, Bytes(big.begin(), big.begin() + CHUNK)},
        {"new of one chunk and a byte", big, Bytes(big.begin(), big.begin() + CHUNK + 1)},
        {"several chunks", program, concat(concat(big, program_bytes(CHUNK, 9, 0x20)), text)},
        {"several chunks from empty old", {}, concat(big, text)},
        {"alignment carried into the next chunk", concat(big, test::address_table_bytes(CHUNK, 10)),
         concat(big, test::address_table_bytes(CHUNK, 10, 0x1000))},
    };
}

TEST(PatchEncoder, RoundTrips) {
    for (const auto& c : round_trip_cases()) {
        SCOPED_TRACE(c.name);
        const test::DecodedPatch patch = encode_and_decode(c.old_content, c.new_content);
        EXPECT_EQ(patch.new_size, static_cast<std::int64_t>(c.new_content.size()));
        std::string problem;
        const auto rebuilt = test::rebuild(c.old_content, patch, problem);
        ASSERT_TRUE(rebuilt.has_value()) << problem;
        EXPECT_TRUE(*rebuilt == c.new_content);
    }
}

// The edits that the identical runs must get right, each within one chunk and across chunks.
std::vector<RoundTripCase> run_edit_cases() {
    const Bytes program = program_bytes(3 * CHUNK + 1000, 21);
    const Bytes small = program_bytes(100000, 22);
    const Bytes repeated = test::repeated_block_content(23);
    std::vector<RoundTripCase> cases = {
        {"one byte changed", program, test::with_byte_changed(program, CHUNK + 5)},
        {"insertion", program, test::with_inserted(program, 2 * CHUNK - 100, random_bytes(5000, 24))},
        {"deletion", program, test::with_erased(program, CHUNK - 3000, 7000)},
        {"moved block", program, test::with_block_moved(program, 10000, 300000, 1200000)},
        {"repeated block", repeated, test::with_byte_changed(repeated, 7000)},
        {"repeated block shifted", repeated, test::with_erased(repeated, 100, 3100)},
        {"runs of one byte value", concat(Bytes(20000, 0), small), concat(small, Bytes(CHUNK, 0))},
        {"nothing in common", random_bytes(70000, 25), random_bytes(90000, 26)},
        {"small, one byte changed", small, test::with_byte_changed(small, 50000)},
    };
    for (auto& c : round_trip_cases()) cases.push_back(std::move(c));
    return cases;
}

// Every index on every case, whichever encode_patch would choose: each must rebuild the new
// content through our reading of the format, and give the same bytes on a pool with no thread
// (the calling thread alone) and on one with three.
TEST(PatchEncoder, EveryIndexRoundTripsAndIsDeterministic) {
    WorkerPool threadless(0);
    WorkerPool three(3);
    const struct {
        OldIndex index;
        const char* name;
    } indexes[] = {{OldIndex::whole, " (whole)"}, {OldIndex::runs, " (runs)"}};
    for (const auto& [index, index_name] : indexes) {
        for (const auto& c : run_edit_cases()) {
            SCOPED_TRACE(c.name + index_name);
            const auto threadless_patch = encode_patch_with(c.old_content, c.new_content, threadless, index);
            const auto three_patch = encode_patch_with(c.old_content, c.new_content, three, index);
            ASSERT_TRUE(threadless_patch.has_value());
            ASSERT_TRUE(three_patch.has_value());
            EXPECT_TRUE(*threadless_patch == *three_patch);
            std::string problem;
            const auto decoded = test::decode(*threadless_patch, problem);
            ASSERT_TRUE(decoded.has_value()) << problem;
            const auto rebuilt = test::rebuild(c.old_content, *decoded, problem);
            ASSERT_TRUE(rebuilt.has_value()) << problem;
            EXPECT_TRUE(*rebuilt == c.new_content);
        }
    }
}

TEST(PatchEncoder, RunsIndexOnlyWhenTheRunsLeaveLittleOut) {
    const Bytes program = program_bytes(2 * CHUNK, 27);
    const struct {
        std::string name;
        Bytes old_content;
        Bytes new_content;
        OldIndex expected;
    } cases[] = {
        {"one byte changed", program, test::with_byte_changed(program, 1000), OldIndex::runs},
        {"a block inserted", program, test::with_inserted(program, CHUNK, random_bytes(20000, 28)), OldIndex::runs},
        {"a quarter rewritten", program,
         concat(Bytes(program.begin(), program.begin() + 3 * CHUNK / 2), random_bytes(CHUNK / 2, 29)),
         OldIndex::whole},
        {"addresses moved everywhere", program, program_bytes(2 * CHUNK, 27, 0x40), OldIndex::whole},
        {"nothing in common", random_bytes(50000, 30), random_bytes(50000, 31), OldIndex::whole},
        {"empty old", {}, program, OldIndex::runs},
    };
    WorkerPool pool(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runs = find_identical_runs(c.old_content, c.new_content, CHUNK, pool);
        EXPECT_EQ(choose_old_index(c.old_content.size(), runs), c.expected);
    }
}

TEST(PatchEncoder, SimilarContentGivesSmallPatch) {
    const Bytes old_content = program_bytes(300000, 11);
    const Bytes new_content = test::with_inserted(program_bytes(300000, 11, 0x80), 100000, text_bytes(2000, 12));
    WorkerPool pool(3);
    const auto patch = encode_patch(old_content, new_content, pool);
    ASSERT_TRUE(patch.has_value());
    EXPECT_LT(patch->size(), new_content.size() / 20);
}

TEST(PatchEncoder, EmptyOldGivesOneRecordCarryingEverything) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{100}, CHUNK}) {
        SCOPED_TRACE(size);
        const Bytes new_content = random_bytes(size, 13);
        const test::DecodedPatch patch = encode_and_decode({}, new_content);
        ASSERT_EQ(patch.records.size(), 1u);
        EXPECT_EQ(patch.records[0], (bsdiff::ControlRecord{0, static_cast<std::int64_t>(size), 0}));
        EXPECT_TRUE(patch.extra == new_content);
        EXPECT_TRUE(patch.difference.empty());
    }
}

TEST(PatchEncoder, EmptyNewGivesNoRecord) {
    const test::DecodedPatch patch = encode_and_decode(text_bytes(5000, 14), {});
    EXPECT_EQ(patch.new_size, 0);
    EXPECT_TRUE(patch.records.empty());
    EXPECT_TRUE(patch.difference.empty());
    EXPECT_TRUE(patch.extra.empty());
}

// Each chunk's return to where the next chunk's search starts is folded into the chunk's last
// record, and that record joins the next chunk's first where the alignment runs on: no record
// is left that moves no byte, in one piece or in several chunks.
TEST(PatchEncoder, EveryRecordRebuildsSomeBytes) {
    const Bytes old_content = program_bytes(CHUNK, 15);
    for (const std::size_t new_size : {CHUNK - 1, CHUNK, CHUNK + 1, 2 * CHUNK, 3 * CHUNK + 7}) {
        SCOPED_TRACE(new_size);
        const test::DecodedPatch patch = encode_and_decode(old_content, program_bytes(new_size, 15, 0x10));
        ASSERT_FALSE(patch.records.empty());
        for (const bsdiff::ControlRecord& r : patch.records) EXPECT_GT(r.add + r.copy, 0);
    }
}

// A table whose addresses all moved, in the chunks after one that the old content holds
// unchanged: no match inside the table is long enough to start an alignment, so only the
// alignment carried in from the chunk before covers it, also through a chunk that found no
// alignment of its own, with its bytes as differences instead of literal bytes. One alignment
// then runs through all chunks in one record, except where a chunk ends on bytes that differ
// (here inside the table's second chunk), which stay literal and keep their record.
TEST(PatchEncoder, AlignmentCarriesIntoTheNextChunks) {
    const Bytes program = program_bytes(CHUNK, 40);
    const struct {
        std::size_t table_size;
        std::size_t most_records;
    } cases[] = {{CHUNK, 1}, {2 * CHUNK + 100, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table_size);
        const Bytes old_content = concat(program, test::address_table_bytes(c.table_size, 41));
        const Bytes new_content = concat(program, test::address_table_bytes(c.table_size, 41, 0x1000));
        const test::DecodedPatch patch = encode_and_decode(old_content, new_content);
        EXPECT_LT(patch.extra.size(), c.table_size / 100);
        EXPECT_LE(patch.records.size(), c.most_records);
    }
}

TEST(PatchEncoder, SameBytesWhateverTheNumberOfWorkers) {
    const Bytes old_content = concat(program_bytes(CHUNK, 16), text_bytes(300000, 17));
    const Bytes new_content =
        concat(concat(text_bytes(300000, 17), program_bytes(CHUNK, 16, 0x30)), random_bytes(CHUNK, 18));
    WorkerPool threadless(0);
    WorkerPool three(3);
    const auto threadless_patch = encode_patch(old_content, new_content, threadless);
    const auto three_patch = encode_patch(old_content, new_content, three);
    ASSERT_TRUE(threadless_patch.has_value());
    ASSERT_TRUE(three_patch.has_value());
    EXPECT_TRUE(*threadless_patch == *three_patch);
}

}  // namespace
}  // namespace pelk

/*
 * Tests that rebuild new content from old content and a patch, and check either the exact bytes or
 * the exact error text. A patch is a 32-byte header followed by three bzip2 blocks: control
 * records, difference bytes and extra bytes. For a record {X, Y, Z}, X old bytes are added to X
 * difference bytes, Y extra bytes are copied, and the old position then moves by Z. Most cases are
 * rows of tables run through decode_in_memory and turned into one string by text_of, so success
 * and failure are compared alike. Later tests drive PatchDecoder with a header checked beforehand,
 * and with records of more than a megabyte.
 */
#include "codec/decode/patch_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "codec/patch_builder.h"
#include "codec/patch_samples.h"

namespace pelk {
namespace {

using test::random_bytes;
using test::Record;

// The largest value a signed 64-bit field can hold. Two seeks of this size from position 0 reach
// 2^64 - 2, which lets the cases step right up to, or just over, the end of the unsigned 64-bit
// range.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The shift is done in 64 bits because 2147483648 is one more than a 32-bit int can hold.
constexpr std::int64_t kTwoGiB = std::int64_t{1} << 31;
// A limit far above anything that can be reserved or held.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// Each digit equals its own position, so with zero difference bytes the output shows which old
// positions were read: "789" means positions 7 to 9.
const std::string kOld = "0123456789";

// The difference bytes that turn `old_part` into `new_part` (new minus old, modulo 256).
Bytes differences(ByteView old_part, ByteView new_part) {
    // The length comes from `new_part`, so `old_part` must be at least as long.
    Bytes out(new_part.size());
    // The subtraction happens in int and may be negative; the cast brings it back modulo 256. For
    // example 0x01 - '0' (0x30) is -47, stored as 0xD1, and adding 0x30 to that gives 0x101, which
    // is 0x01 again in a byte.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(new_part[i] - old_part[i]);
    return out;
}

// The names become part of the expected strings in the tables below, so changing one breaks those
// rows. Kinds without a case of their own come out as "io".
std::string kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::format: return "format";
        case ErrorKind::data: return "data";
        case ErrorKind::limit: return "limit";
        default: return "io";
    }
}

// The in-memory form, its blocks decoded on a pool with one worker.
Result<Bytes> decode_in_memory(ByteView old_bytes, ByteView patch, std::uint64_t limit) {
    WorkerPool pool(1);
    return decode_patch(old_bytes, patch, limit, pool);
}

// The rebuilt content as text, or "error: " with the failure's kind and detail.
std::string text_of(const Result<Bytes>& result) {
    // The view is copied into a string of its own, so the returned text does not depend on how
    // long `result` lives.
    if (result) return std::string(as_text(*result));
    return "error: " + kind_name(result.error().kind) + ": " + result.error().message;
}

TEST(PatchDecoder, RebuildsAddedCopiedAndSeekedBytes) {
    // Three records: X bytes from old positions 0, 7 and 0 (the last after a backward seek),
    // difference bytes that wrap modulo 256, and extra bytes in between.
    const ByteView old_bytes = as_bytes(kOld);
    // The old position runs 0 to 3, then +4 to 7; 7 to 10, then -10 to 0; and 0 to 2 for the last
    // record. The output is 3 + 2 + 3 + 2 + 1 = 11 bytes.
    Bytes diff = differences(old_bytes.subspan(0, 3), as_bytes("ABC"));
    const Bytes second = differences(old_bytes.subspan(7, 3), as_bytes("789"));
    const Bytes third = differences(old_bytes.subspan(0, 2), as_bytes("\x01\xff"));
    // All records draw from one difference stream, so the parts must be joined in record order.
    diff.insert(diff.end(), second.begin(), second.end());
    diff.insert(diff.end(), third.begin(), third.end());
    const Bytes patch = test::make_patch({{3, 2, 4}, {3, 0, -10}, {2, 1, 0}}, diff, as_bytes("xy!"));

    const std::string expected = std::string("ABCxy789") + "\x01\xff" + "!";
    // The first limit equals the output size, which must still be accepted. The second cannot be
    // met by any allocation, so decoding must not reserve memory by the limit alone.
    for (const std::uint64_t limit : {std::uint64_t{expected.size()}, kNoLimit}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(text_of(decode_in_memory(old_bytes, patch, limit)), expected);
    }
}

TEST(PatchDecoder, PatchWithoutRecordsRebuildsEmptyFile) {
    // With no records the control stream ends before its first record, which is a normal end and
    // not a short read. No output also means that a limit of 0 is not passed.
    const Bytes patch = test::make_patch({}, "", "");
    for (const std::uint64_t limit : {std::uint64_t{0}, kNoLimit}) {
        const auto result = decode_in_memory(as_bytes(kOld), patch, limit);
        ASSERT_TRUE(result) << text_of(result);
        EXPECT_TRUE(result->empty());
    }
    // Also against an empty old content.
    const auto result = decode_in_memory({}, patch, 0);
    ASSERT_TRUE(result) << text_of(result);
    EXPECT_TRUE(result->empty());
}

struct AcceptedCase {
    std::string name;
    Bytes patch;
    std::uint64_t limit;
    std::string expected;
};

// Patches that look odd but are valid, or whose oddity lies where it is never read.
TEST(PatchDecoder, AcceptsUnusualButSoundPatches) {
    // The junk goes after the complete compressed stream but is still counted in the block's slot,
    // so the next block starts after it.
    Bytes trailing_control = test::bzip2(test::control_bytes({{0, 2, 0}}));
    trailing_control.insert(trailing_control.end(), {'j', 'u', 'n', 'k'});
    Bytes trailing_extra = test::bzip2("hi");
    trailing_extra.insert(trailing_extra.end(), {0, 1, 2});

    // In the first row the position goes 0, 20, 25, 0: "hi" is copied while it lies past the ten
    // old bytes, and the last record adds 1 to '0' and gives "1". In the second row it goes to
    // kMax, then 2^64 - 2, then 2^64 - 1, the last position that fits in unsigned 64 bits;
    // record_cases has the same walk one step further, which is refused. The limits equal the
    // output sizes throughout.
    const std::vector<AcceptedCase> cases = {
        {"position past the old end is fine while nothing is read there",
         test::make_patch({{0, 0, 20}, {0, 2, 5}, {0, 0, -25}, {1, 0, 0}}, "\x01", "hi"), 3, "hi1"},
        {"seeks up to the last 64-bit position",
         test::make_patch({{0, 2, kMax}, {0, 0, kMax}, {0, 0, 1}}, "", "hi"), 2, "hi"},
        {"bytes after a stream's end inside its slot are ignored",
         test::assemble(trailing_control, test::bzip2(""), trailing_extra), 2, "hi"},
        {"blocks are read only as far as the records need them",
         test::assemble(test::bzip2(test::control_bytes({{0, 2, 0}})), as_bytes("not bzip2"), test::bzip2("hi")),
         2, "hi"},
        {"an empty extra slot is fine when no record copies",
         test::assemble(test::bzip2(test::control_bytes({{2, 0, 0}})), test::bzip2(Bytes{0, 0}), {}), 2, "01"},
        {"output exactly at the limit", test::make_patch({{3, 0, 0}, {0, 3, 0}}, Bytes{0, 0, 0}, "abc"), 6,
         "012abc"},
        {"a header N that disagrees is not consulted",
         test::assemble(test::bzip2(test::control_bytes({{0, 2, 0}})), test::bzip2(""), test::bzip2("hi"), 99), 2,
         "hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(decode_in_memory(as_bytes(kOld), c.patch, c.limit)), c.expected);
    }
}

// A patch of 400 records that each take one difference byte, one old byte and one extra byte,
// so each of its blocks holds enough compressed data to be cut or damaged in the middle.
struct ThreeBlocks {
    // Each record reads one old byte and steps back by one, so the position returns to 0 every
    // time and the ten old bytes suffice for all 400 records. The output is 400 * (1 + 1) = 800
    // bytes.
    Bytes control = test::bzip2(test::control_bytes(std::vector<Record>(400, Record{1, 1, -1})));
    Bytes difference = test::bzip2(random_bytes(400, 1));
    Bytes extra = test::bzip2(random_bytes(400, 2));

    // Returns a reference, so a caller can damage one block in place. Values other than 0 and 1
    // select the extra block.
    Bytes& block(int which) { return which == 0 ? control : which == 1 ? difference : extra; }
    // Assembles the blocks as they are at the time of the call, so damage must be done first; the
    // header then fits the changed lengths and the fault shows up in the stream, not in the header
    // check.
    Bytes patch() const { return test::assemble(control, difference, extra); }
};

// Here `expected` is "kind: text" without the leading "error: ", which the test adds when it
// compares.
struct RefusedCase {
    std::string name;
    Bytes patch;
    std::uint64_t limit;
    std::string expected;
};

std::string format_error(std::string_view text) { return "format: " + std::string(text); }
std::string data_error(std::string_view text) { return "data: " + std::string(text); }
std::string limit_error(std::uint64_t limit) { return "limit: output would pass " + std::to_string(limit) + " bytes"; }

std::vector<RefusedCase> header_cases() {
    const Bytes good = test::make_patch({{2, 0, 0}}, Bytes{0, 0}, "");
    // Each call changes a fresh copy, so `good` stays intact and a row carries just one altered
    // field. `field` is a byte offset in the header: 8 for C, 16 for D.
    const auto with = [&](std::size_t field, std::int64_t value) {
        Bytes patch = good;
        test::set_header_field(patch, field, value);
        return patch;
    };
    Bytes wrong_magic = good;
    // The last of the eight magic bytes, right before C at offset 8, so a check of a shorter
    // prefix would miss it.
    wrong_magic[7] = '1';
    // The compressed length of the control block, obtained by compressing the same record again.
    // It is needed to place D so that C + D is one byte too many.
    const auto c = static_cast<std::int64_t>(test::bzip2(test::control_bytes({{2, 0, 0}})).size());
    // The bytes left for the three blocks after the 32-byte header.
    const auto room = static_cast<std::int64_t>(good.size()) - 32;
    const std::string invalid = format_error("not a valid patch");
    const std::string corrupted = format_error("patch corrupted");
    // The first row is one byte short of a full header. Setting D to room - c + 1 makes C + D
    // equal room + 1, although each length fits by itself. In the kMax rows C + D exceeds the
    // signed 64-bit range, so the check must hold where a plain signed sum would overflow.
    return {
        {"payload of 31 bytes", Bytes(good.begin(), good.begin() + 31), 2, invalid},
        {"empty payload", {}, 2, invalid},
        {"wrong magic", wrong_magic, 2, invalid},
        {"C negative", with(8, -1), 2, corrupted},
        {"D negative", with(16, -1), 2, corrupted},
        {"C beyond the payload", with(8, room + 1), 2, corrupted},
        {"C + D beyond the payload", with(16, room - c + 1), 2, corrupted},
        {"C and D at the largest magnitude", with(16, kMax), 2, corrupted},
        {"C at the largest magnitude", with(8, kMax), 2, corrupted},
    };
}

std::vector<RefusedCase> record_cases() {
    // One text covers a shortage in any of the three blocks or in the old content, and negative X
    // or Y as well.
    const std::string fill = data_error("failed to fill whole buffer");
    const std::string seek = data_error("invalid seek to a negative or overflowing position");
    // Two records take 48 bytes; dropping one leaves a whole record and 23 bytes of the next.
    Bytes cut_record = test::control_bytes({{0, 1, 0}, {0, 1, 0}});
    cut_record.pop_back();
    // The limits leave room for the output the records ask for, so the limit is not what fails.
    // Where the old content is to run short, enough difference bytes are supplied: {6, 0, 0} then
    // {5, 0, 0} needs positions 6 to 10 of ten bytes, with 11 difference bytes at hand. Seeking to
    // position 10 is allowed, and only the read there fails. {4, 0, -5} ends at 4 - 5 = -1, and
    // kMax + kMax + 2 is 2^64, one past the last position.
    return {
        {"control block ends inside a record",
         test::assemble(test::bzip2(cut_record), test::bzip2(""), test::bzip2("ab")), 2, fill},
        {"control block shorter than one record",
         test::assemble(test::bzip2(Bytes(10, 0)), test::bzip2(""), test::bzip2("")), 2, fill},
        {"difference block too short", test::make_patch({{5, 0, 0}}, Bytes{0, 0, 0}, ""), 5, fill},
        {"extra block too short", test::make_patch({{0, 5, 0}}, "", "abc"), 5, fill},
        {"X reads past the old end", test::make_patch({{11, 0, 0}}, Bytes(11, 0), ""), 11, fill},
        {"second X crosses the old end", test::make_patch({{6, 0, 0}, {5, 0, 0}}, Bytes(11, 0), ""), 11, fill},
        {"X read at a position past the old end",
         test::make_patch({{0, 0, 20}, {0, 2, 0}, {1, 0, 0}}, Bytes(1, 0), "hi"), 3, fill},
        {"X read at the old end", test::make_patch({{0, 0, 10}, {1, 0, 0}}, Bytes(1, 0), ""), 1, fill},
        {"negative X", test::make_patch({{-1, 0, 0}}, Bytes(1, 0), ""), 1, fill},
        {"negative Y", test::make_patch({{0, -1, 0}}, "", "a"), 1, fill},
        {"Z below 0 at the start", test::make_patch({{0, 0, -1}}, "", ""), 0, seek},
        {"Z below 0 after reading", test::make_patch({{4, 0, -5}}, Bytes(4, 0), ""), 4, seek},
        {"Z past the 64-bit range", test::make_patch({{0, 0, kMax}, {0, 0, kMax}, {0, 0, 2}}, "", ""), 0, seek},
    };
}

std::vector<RefusedCase> stream_cases() {
    std::vector<RefusedCase> cases;
    const char* names[] = {"control", "difference", "extra"};
    for (int which = 0; which < 3; ++which) {
        // Fresh fixtures on each turn, so every patch has one faulty block and two intact ones.
        ThreeBlocks cut, garbage, damaged, empty;
        Bytes& cut_block = cut.block(which);
        cut_block.resize(cut_block.size() / 2);
        garbage.block(which) = Bytes(as_bytes("this is not a bzip2 stream").begin(), as_bytes("this is not a bzip2 stream").end());
        Bytes& damaged_block = damaged.block(which);
        // Flipping bits in the middle leaves the start of the stream intact, so the failure is
        // invalid data and not a missing bzip2 header.
        damaged_block[damaged_block.size() / 2] ^= 0x55;
        empty.block(which).clear();
        const std::string block = names[which];
        // The limit of 800 is the full output of the intact fixture, so it cannot be the cause of
        // a refusal.
        cases.push_back({block + " stream cut short", cut.patch(), 800,
                         data_error("decompression not finished but EOF reached")});
        cases.push_back({block + " slot empty", empty.patch(), 800,
                         data_error("decompression not finished but EOF reached")});
        cases.push_back({block + " not bzip2", garbage.patch(), 800, data_error("bzip2: bz2 header missing")});
        cases.push_back({block + " damaged", damaged.patch(), 800, data_error("bzip2: invalid data")});
    }
    return cases;
}

std::vector<RefusedCase> size_cases() {
    // In the first row 3 bytes fit and the next 3 would make 6, over the limit of 5. The huge rows
    // carry one byte of block data or none, so they get the limit error only if the size is
    // checked before any data is read. The last row asks for exactly the limit, passes that check
    // and then fails on the ten old bytes.
    return {
        {"output passes the limit", test::make_patch({{3, 0, 0}, {0, 3, 0}}, Bytes(3, 0), "abc"), 5, limit_error(5)},
        {"any output with limit 0", test::make_patch({{0, 1, 0}}, "", "a"), 0, limit_error(0)},
        // Before anything is read or allocated for the record: its blocks are far too short.
        {"Y passes a 2 GiB limit", test::make_patch({{0, kTwoGiB + 1, 0}}, "", "a"), kTwoGiB, limit_error(kTwoGiB)},
        {"X passes a 2 GiB limit", test::make_patch({{kTwoGiB + 1, 0, 0}}, "", ""), kTwoGiB, limit_error(kTwoGiB)},
        {"largest Y", test::make_patch({{0, kMax, 0}}, "", "a"), kTwoGiB, limit_error(kTwoGiB)},
        {"Y passes a limit above 2 GiB", test::make_patch({{0, kTwoGiB * 4 + 1, 0}}, "", "a"), kTwoGiB * 4,
         limit_error(kTwoGiB * 4)},
        // Exactly the limit is allowed, so the record fails on the old content instead.
        {"X of exactly a 2 GiB limit", test::make_patch({{kTwoGiB, 0, 0}}, "", ""), kTwoGiB,
         data_error("failed to fill whole buffer")},
    };
}

TEST(PatchDecoder, RefusesEachFaultWithItsText) {
    for (const auto& group : {header_cases(), record_cases(), stream_cases(), size_cases()}) {
        for (const auto& c : group) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(text_of(decode_in_memory(as_bytes(kOld), c.patch, c.limit)), "error: " + c.expected);
        }
    }
}

TEST(PatchDecoder, ThreeBlockFixtureIsSoundWhenIntact) {
    // Guards the stream cases above: they must fail because of the damage, not the fixture.
    const auto result = decode_in_memory(as_bytes(kOld), ThreeBlocks().patch(), 800);
    // Stops the test on failure, because the next line reads the value, which exists only on
    // success.
    ASSERT_TRUE(result) << text_of(result);
    EXPECT_EQ(result->size(), 800u);
}

// A header accepted once is what the decoder works from: the patch's own header bytes are not
// read again (a magic spoiled after the check does not matter), and a header whose lengths do not
// fill the patch it is given is refused before anything is read.
TEST(PatchDecoder, DecodesFromAHeaderCheckedBefore) {
    const ByteView old_bytes = as_bytes(kOld);
    const Bytes patch = test::make_patch({{3, 2, 0}}, differences(old_bytes.first(3), as_bytes("ABC")), as_bytes("xy"));
    MemorySource checked_source(patch);
    const auto header = check_patch_header(checked_source);
    ASSERT_TRUE(header.has_value()) << header.error().message;
    // The three lengths and the 32 header bytes must account for the whole patch; the cases
    // further down break this sum.
    EXPECT_EQ(32 + header->control_bytes + header->difference_bytes + header->extra_bytes, patch.size());

    WorkerPool pool(1);
    // One decoder serves all the calls below, so the later ones also show that it can be used
    // again after a refusal.
    PatchDecoder decoder(pool);
    // Sources and sink are made anew for each call, so no read position or output carries over.
    // The decoder writes into the sink and returns only a status, so the content is taken from
    // `out.bytes` after success.
    const auto decoded = [&](const Bytes& bytes, const PatchHeader& with) {
        MemorySource old_source(old_bytes);
        MemorySource patch_source(bytes);
        MemorySink out;
        const auto written = decoder.decode(old_source, patch_source, with, kNoLimit, out);
        if (!written) return "error: " + kind_name(written.error().kind) + ": " + written.error().detail;
        return std::string(as_text(out.bytes));
    };
    Bytes spoiled = patch;
    spoiled[0] = 'X';
    // The same bytes are refused when the header is read from the patch, which shows that the
    // success on the next line comes from the header passed in.
    EXPECT_EQ(text_of(decode_in_memory(old_bytes, spoiled, kNoLimit)), "error: format: not a valid patch");
    EXPECT_EQ(decoded(spoiled, *header), "ABCxy");

    // The first two rows miss the patch size by one byte, above and below. In the third,
    // UINT64_MAX + 1 wraps to 0 in unsigned 64 bits, so a wrapped sum must not let it through. The
    // last accounts for the 32 header bytes alone.
    const struct {
        std::string name;
        PatchHeader header;
    } unfitting[] = {
        {"a control block longer", {header->control_bytes + 1, header->difference_bytes, header->extra_bytes}},
        {"an extra block shorter", {header->control_bytes, header->difference_bytes, header->extra_bytes - 1}},
        {"blocks past the patch", {UINT64_MAX, 1, 0}},
        {"blocks for no header", {0, 0, 0}},
    };
    for (const auto& c : unfitting) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(patch, c.header), "error: format: patch corrupted");
    }
}

TEST(PatchDecoder, RecordsLongerThanOneOutputStep) {
    // X and Y above 1 MiB are rebuilt across several reads of their streams.
    const Bytes old_bytes = random_bytes(5 << 19, 3);
    Bytes new_bytes = old_bytes;
    // XOR with a nonzero value changes every byte it touches, so 640 nonzero difference bytes are
    // spread over the 2.5 MiB, and an offset lost between two steps would show up.
    for (std::size_t i = 0; i < new_bytes.size(); i += 4099) new_bytes[i] ^= 0xA5;
    const Bytes extra = random_bytes((1 << 20) + 17, 4);
    new_bytes.insert(new_bytes.end(), extra.begin(), extra.end());
    // A single record covers everything: X is 2621440 and Y is 1048593, 17 bytes over 1 MiB so
    // that the last step is a partial one. The limit below is exactly their sum, 3670033.
    const Bytes patch = test::make_patch({{5 << 19, static_cast<std::int64_t>(extra.size()), 0}},
                                         differences(old_bytes, ByteView(new_bytes).first(old_bytes.size())), extra);
    const auto result = decode_in_memory(old_bytes, patch, new_bytes.size());
    ASSERT_TRUE(result) << text_of(result);
    EXPECT_TRUE(*result == new_bytes);
}

}  // namespace
}  // namespace pelk

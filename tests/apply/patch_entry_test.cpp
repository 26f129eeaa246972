#include "apply/patch_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "codec/patch_builder.h"

namespace pelk {
namespace {

constexpr std::int64_t kTwoGiB = std::int64_t{1} << 31;
const std::string kOld = "0123456789";

// The new content, from the header that the check accepted, or the error with "error: " before it.
std::string patched(const Bytes& patch, const FileEntry& entry) {
    MemorySource old_source(as_bytes(kOld));
    MemorySource patch_source(patch);
    const auto header = check_patch_payload(patch_source, entry);
    if (!header) return "error: " + header.error().message;
    MemorySink out;
    WorkerPool pool(1);
    PatchDecoder decoder(pool);
    const auto written = write_patched_content(old_source, patch_source, *header, entry, out, decoder);
    return written ? std::string(as_text(out.bytes)) : "error: " + written.error().message;
}

// Each way the decoder can fail, worded for the entry; and without a new_size, or with one above
// it, the output may grow to the largest file a tree holds and no further.
TEST(PatchedContent, WordsEachFailureForTheEntry) {
    Bytes negative_block = test::make_patch({{2, 0, 0}}, Bytes{0, 0}, "");
    test::set_header_field(negative_block, 8, -1);
    const struct {
        std::string name;
        std::string path;
        Bytes patch;
        std::optional<std::uint64_t> new_size;
        std::string expected;
    } cases[] = {
        {"sound patch", "bin/app.exe", test::make_patch({{2, 1, 0}}, Bytes{1, 1}, "!"), 3, "12!"},
        {"header too short", "bin/app.exe", Bytes(31, 0), 3, "error: decode patch bin/app.exe: not a valid patch"},
        {"negative block length", "bin/app.exe", negative_block, 3, "error: decode patch bin/app.exe: patch corrupted"},
        {"extra block too short", "bin/app.exe", test::make_patch({{0, 5, 0}}, "", "abc"), 5,
         "error: apply patch bin/app.exe: failed to fill whole buffer"},
        {"output passes new_size", "bin/app.exe", test::make_patch({{0, 3, 0}}, "", "abc"), 2,
         "error: size mismatch: bin/app.exe"},
        {"without new_size, a record past 2 GiB", "bin/app.exe", test::make_patch({{0, kTwoGiB + 1, 0}}, "", "a"),
         std::nullopt, "error: size mismatch: bin/app.exe"},
        {"new_size of a petabyte, a record past 2 GiB", "bin/app.exe", test::make_patch({{0, kTwoGiB + 1, 0}}, "", "a"),
         1000000000000000ull, "error: size mismatch: bin/app.exe"},
        {"without new_size, a record of exactly 2 GiB", "bin/app.exe", test::make_patch({{kTwoGiB, 0, 0}}, "", ""),
         std::nullopt, "error: apply patch bin/app.exe: failed to fill whole buffer"},
        // The path is shown as every path of a message is; the size message keeps its bytes.
        {"path not UTF-8, header refused", "bin/\xFF.exe", Bytes(31, 0), 3,
         "error: decode patch bin/\xEF\xBF\xBD.exe: not a valid patch"},
        {"path not UTF-8, output too long", "bin/\xFF.exe", test::make_patch({{0, 3, 0}}, "", "abc"), 2,
         "error: size mismatch: bin/\xFF.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileEntry entry;
        entry.path = c.path;
        entry.action = FileAction::patch;
        entry.new_size = c.new_size;
        EXPECT_EQ(patched(c.patch, entry), c.expected);
    }
}

}  // namespace
}  // namespace pelk

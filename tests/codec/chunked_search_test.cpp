#include "codec/chunked_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch_samples.h"

namespace pelk {
namespace {

using bsdiff::ControlRecord;
using test::concat;
using test::random_bytes;

// One chunk's search with the given records and no carried search.
SearchPass one_chunk_pass(std::vector<ControlRecord> records) {
    SearchPass pass;
    pass.from_start.push_back(PieceRecords{std::move(records), 0, 0, {}, std::nullopt});
    pass.carried.emplace_back();
    return pass;
}

// The new content follows 5000 unrelated old bytes. One pass found that alignment, the other
// nothing (its bytes all literal, which no merge can turn into the alignment): the pass that
// compresses smaller is kept, whichever place it has among the passes.
TEST(ChunkedSearch, ThePassThatCompressesSmallerIsKept) {
    const Bytes new_content = random_bytes(20000, 1);
    const Bytes old_content = concat(random_bytes(5000, 2), new_content);
    const auto size = static_cast<std::int64_t>(new_content.size());
    const std::vector<ControlRecord> aligned = {{0, 0, 5000}, {size, 0, 0}};
    const std::vector<ControlRecord> literal = {{0, size, 0}};
    const struct {
        std::string name;
        std::vector<std::vector<ControlRecord>> passes;
    } cases[] = {{"aligned first", {aligned, literal}}, {"aligned last", {literal, aligned}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkSearches searches;
        for (const std::vector<ControlRecord>& records : c.passes) searches.passes.push_back(one_chunk_pass(records));
        EXPECT_EQ(join_chunks(std::move(searches), old_content, new_content, 2), aligned);
    }
}

}  // namespace
}  // namespace pelk

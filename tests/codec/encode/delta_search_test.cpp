#include "codec/encode/delta_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec/encode/suffix_index.h"
#include "codec/patch_samples.h"

namespace pelk {
namespace {

using bsdiff::ControlRecord;
using test::concat;
using test::random_bytes;
using test::slice;

// The new content is the old content's first part with a few bytes inserted or removed at 5000,
// and NEARBY_ANCHOR_SLACK bytes changed at 6000. Far off in the old content, a copy of the bytes
// after the edit runs on through the changed bytes, so it is the longest match there, that many
// bytes longer than the match a few bytes from where the alignment before the edit points. The
// search follows the nearby one: one shifted alignment to the end, no seek far off and back.
TEST(DeltaSearch, NearbyMatchAfterASmallEditWinsOverASlightlyLongerOneFarOff) {
    const Bytes program = random_bytes(10000, 1);
    Bytes changed(program.begin() + 6000, program.begin() + 6000 + NEARBY_ANCHOR_SLACK);
    for (std::uint8_t& byte : changed) byte ^= 0xff;
    const struct {
        std::string name;
        std::size_t inserted;
        std::size_t removed;
    } cases[] = {{"1 byte inserted", 1, 0}, {"7 bytes inserted", 7, 0}, {"40 bytes inserted", 40, 0},
                 {"1 byte removed", 0, 1}, {"30 bytes removed", 0, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes after_edit = concat(slice(program, 5000 + c.removed, 6000), changed);
        const Bytes old_content =
            concat(concat(concat(program, random_bytes(30000, 2)), after_edit), random_bytes(3000, 3));
        const Bytes new_content = concat(concat(concat(slice(program, 0, 5000), random_bytes(c.inserted, 4)), after_edit),
                                         slice(program, 6000 + changed.size(), program.size()));
        WorkerPool pool(0);
        const SuffixIndex index(old_content, pool);
        const std::vector<ControlRecord> records = search_records(index, old_content, new_content);
        std::int64_t rebuilt = 0;
        for (const ControlRecord& record : records) {
            EXPECT_LE(std::llabs(record.seek), NEARBY_ANCHOR_WINDOW);
            rebuilt += record.add + record.copy;
        }
        EXPECT_EQ(records.size(), 2u);
        EXPECT_EQ(rebuilt, static_cast<std::int64_t>(new_content.size()));
    }
}

}  // namespace
}  // namespace pelk

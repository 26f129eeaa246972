#include "create/union_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "create/payload_store.h"
#include "tree/temp_tree.h"

namespace pelk {
namespace {

using pelk::testing::TempTree;

// Encodes run beside the walk, but a run that meets two faults names the one of the earlier path,
// as a walk that finished each path before the next would: here a changed file's payload that
// cannot be written (the encode is still pending when the next path fails to open) before an old
// file that vanished after the scan.
TEST(UnionWalk, TheFirstFaultInPathOrderIsReportedWhileEncodesRunBeside) {
    for (const unsigned threads : {0u, 2u}) {
        SCOPED_TRACE(threads);
        TempTree tree;
        const std::string unchanged(1 << 20, 'u');  // read first: the budget fits the changed file beside it
        const std::string old_big = tree.write("old/0big.bin", unchanged);
        const std::string new_big = tree.write("new/0big.bin", unchanged);
        const std::string old_changed = tree.write("old/a.bin", std::string(5000, 'a'));
        const std::string new_changed = tree.write("new/a.bin", std::string(5000, 'b'));
        const std::string old_gone = tree.path("old/b.bin");
        const std::string new_kept = tree.write("new/b.bin", "b");
        tree.write("out/payload/000000.bin", "in the way");

        const std::vector<UnionPath> paths = {
            {"0big.bin", &old_big, &new_big}, {"a.bin", &old_changed, &new_changed}, {"b.bin", &old_gone, &new_kept}};
        PayloadStore payloads(tree.path("out/payload"));
        WorkerPool pool(threads);
        const auto walked = walk_union(paths, payloads, pool);
        ASSERT_FALSE(walked.has_value());
        EXPECT_EQ(walked.error().message.rfind("create ", 0), 0u) << walked.error().message;
    }
}

}  // namespace
}  // namespace pelk

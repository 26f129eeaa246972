// Windows hands the tool its arguments as UTF-16, where a lone surrogate can stand; such an
// argument has no UTF-8 form, so the tool refuses the command line before any pipeline runs.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_fixture.h"

namespace pelk::test {
namespace {

using UnpairedSurrogateCli = CliTest;

TEST_F(UnpairedSurrogateCli, IsOneErrorLineAndTouchesNothing) {
    write_tree(root_ / "base", {{"app.dll", "old"}});
    // U+D800 alone, in the generalized UTF-8 that run_tool turns into UTF-16 unit by unit.
    const std::string lone_high = "dir\xED\xA0\x80name";
    const RunResult run = run_tool({"apply", path("base"), path(lone_high), "1.0.0", "1.0.1"});
    expect_failure(run, "command-line argument 3 is not valid UTF-16: " + path("dir\xEF\xBF\xBDname"));
    EXPECT_EQ(everything(), (TreeContents{{"base/app.dll", "old"}}));
}

}  // namespace
}  // namespace pelk::test

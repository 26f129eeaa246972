// Arguments reach the pipeline exactly as the calling program gave them. On Windows they travel
// as one command line that the tool splits itself, so every character the splitting rules treat
// specially is sent once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_fixture.h"

namespace pelk::test {
namespace {

using ArgumentsCli = CliTest;

TEST_F(ArgumentsCli, EveryArgumentArrivesUnchanged) {
    const std::vector<std::string> names = {
        "with space",
        "tab\there",
        "quote\"inside",
        "\"quoted\"",
        "back\\\\slashes\\",
        "\\\\\"mixed\\\"",
        "trailing\\\\",
        "\xC3\xBC" "ber \xE2\x80\x94 \xF0\x9F\x98\x80",
        " leading",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string base = path(name);
        const RunResult run = run_tool({"apply", base, path("bundle"), "1.0.0", "1.0.1"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("PELK_DELTA_ERROR: read directory " + base + ": ", 0), 0u) << run.err;
    }
}

}  // namespace
}  // namespace pelk::test

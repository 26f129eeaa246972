// The command line as a calling program meets it: a wrong command word or count is the usage
// error before anything on disk is looked at.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_fixture.h"
#include "driver/driver.h"

namespace pelk::test {
namespace {

using UsageCli = CliTest;

TEST_F(UsageCli, WrongCommandLinesGiveTheUsageErrorAndTouchNothing) {
    const std::string dir = path("untouched");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"apply", dir, dir, "1.0.0"},
        {"apply", dir, dir, "1.0.0", "1.0.1", "x"},
        {"Apply", dir, dir, "1.0.0", "1.0.1"},
        {"apply ", dir, dir, "1.0.0", "1.0.1"},
        {"create", dir, dir, dir, "1.0.0"},
        {"create", dir, dir, dir, "1.0.0", "1.0.1", "x"},
        {"help"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        expect_failure(run_tool(args), USAGE_TEXT);
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(UsageCli, UsageErrorIsTwoLinesOnStandardError) {
    const RunResult run = run_tool({});
    EXPECT_EQ(run.err,
              "PELK_DELTA_ERROR: usage: pelk-delta-helper create FROM_DIR TO_DIR OUTPUT_DIR FROM_VERSION TO_VERSION\n"
              "or: pelk-delta-helper apply BASE_DIR BUNDLE_DIR EXPECT_FROM EXPECT_TO\n");
}

TEST_F(UsageCli, EmptyArgumentsReachThePipeline) {
    expect_failure(run_tool({"create", "", "", "", "", ""}), "invalid stable semantic version: ");
}

}  // namespace
}  // namespace pelk::test

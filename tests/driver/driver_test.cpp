/*
 * Checks how the driver turns an argument list into one pipeline call, an exit code and error
 * text. Each test passes run_driver a Recorder's callbacks in place of the real pipelines, plus a
 * sink that collects the error output. The Recorder then shows which callback ran and with what,
 * and its preset outcome decides whether the driver reports success or failure.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pelk {
namespace {

// Records which pipeline ran with which arguments, and answers with a fixed outcome.
struct Recorder {
    // Stays empty when neither callback runs, which is what the usage cases compare against.
    std::string called;
    std::vector<std::string> received;
    // Left at its default this counts as success; a test that wants a failure sets it before
    // run_driver, since the callbacks copy it when called.
    Result<void> outcome;

    // The callbacks capture this, so the Recorder must stay in place and outlive the returned
    // Pipelines.
    Pipelines pipelines() {
        return {
            .create = [this](const std::string& a, const std::string& b, const std::string& c,
                             const std::string& d, const std::string& e) {
                called = "create";
                received = {a, b, c, d, e};
                return outcome;
            },
            .apply = [this](const std::string& a, const std::string& b, const std::string& c,
                            const std::string& d) {
                called = "apply";
                received = {a, b, c, d};
                return outcome;
            },
        };
    }
};

struct DispatchCase {
    std::vector<std::string> args;
    std::string expected_pipeline;  // empty: the usage error, no pipeline runs
};

const std::string kUsageLine =
    "PELK_DELTA_ERROR: usage: pelk-delta-helper create FROM_DIR TO_DIR OUTPUT_DIR FROM_VERSION TO_VERSION\n"
    "or: pelk-delta-helper apply BASE_DIR BUNDLE_DIR EXPECT_FROM EXPECT_TO\n";

// The prefix and the final line break are not part of the text: 83 characters up to and including
// the inner line break, then 69.
TEST(Driver, UsageTextIsTheFixedMessage) { EXPECT_EQ(USAGE_TEXT.size(), 152u); }

TEST(Driver, DispatchesOnExactWordAndCount) {
    // The program name counts, so apply needs exactly 6 entries and create 7. Empty strings count
    // as arguments too, and a list without even a program name must give the usage error.
    const std::vector<DispatchCase> cases = {
        {{"prog"}, ""},
        {{}, ""},
        {{"prog", "apply", "a", "b", "c"}, ""},
        {{"prog", "apply", "a", "b", "c", "d", "e"}, ""},
        {{"prog", "apply", "a", "b", "c", "d"}, "apply"},
        {{"prog", "Apply", "a", "b", "c", "d"}, ""},
        {{"prog", " apply", "a", "b", "c", "d"}, ""},
        {{"prog", "apply ", "a", "b", "c", "d"}, ""},
        {{"prog", "appl", "a", "b", "c", "d"}, ""},
        {{"prog", "create", "a", "b", "c", "d", "e"}, "create"},
        {{"prog", "create", "", "", "", "", ""}, "create"},
        {{"prog", "create", "a", "b", "c", "d"}, ""},
        {{"prog", "CREATE", "a", "b", "c", "d", "e"}, ""},
        {{"prog", "create", "a", "b", "c", "d", "e", "f"}, ""},
        {{"prog", "help"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Recorder recorder;
        std::string errors;
        const int code = run_driver(c.args, recorder.pipelines(), [&](std::string_view s) { errors += s; });
        EXPECT_EQ(recorder.called, c.expected_pipeline);
        if (c.expected_pipeline.empty()) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(errors, kUsageLine);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(errors, "");
            // Skips the program name and the command word; the offset is valid because a
            // dispatched case has at least 6 entries.
            EXPECT_EQ(recorder.received, std::vector<std::string>(c.args.begin() + 2, c.args.end()));
        }
    }
}

TEST(Driver, ReportsPipelineMessageOnOneLine) {
    // A line break can reach a message through a manifest's path or value (found by fuzzing
    // apply); the caller must still read one line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"read directory C:\\x: gone (os error 3)", "PELK_DELTA_ERROR: read directory C:\\x: gone (os error 3)\n"},
        {"unsafe Windows path component: read\nme.txt",
         "PELK_DELTA_ERROR: unsafe Windows path component: read\xEF\xBF\xBDme.txt\n"},
        {"a\r\nb\n", "PELK_DELTA_ERROR: a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\n"},
    };
    for (const auto& [message, line] : cases) {
        SCOPED_TRACE(message);
        Recorder recorder;
        recorder.outcome = fail(ErrorKind::io, message);
        std::string errors;
        const std::vector<std::string> args = {"prog", "apply", "a", "b", "1.0.0", "1.0.1"};
        const int code = run_driver(args, recorder.pipelines(), [&](std::string_view s) { errors += s; });
        EXPECT_EQ(code, 1);
        EXPECT_EQ(errors, line);
    }
}

}  // namespace
}  // namespace pelk

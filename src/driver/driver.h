// Dispatch and reporting: the command table, the usage text, and the one error line. The
// pipelines and the error stream come in as arguments, so tests drive it in-process.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pelk {

inline constexpr std::string_view USAGE_TEXT =
    "usage: pelk-delta-helper create FROM_DIR TO_DIR OUTPUT_DIR FROM_VERSION TO_VERSION\n"
    "or: pelk-delta-helper apply BASE_DIR BUNDLE_DIR EXPECT_FROM EXPECT_TO";

struct Pipelines {
    std::function<Result<void>(const std::string& from_dir, const std::string& to_dir,
                               const std::string& output_dir, const std::string& from_version,
                               const std::string& to_version)>
        create;
    std::function<Result<void>(const std::string& base_dir, const std::string& bundle_dir,
                               const std::string& expect_from, const std::string& expect_to)>
        apply;
};

// Runs the command that `args` (element 0 the program name) names and returns the exit code:
// 0 on success, 1 after "PELK_DELTA_ERROR: {message}\n" has been handed to `write_error`. A
// pipeline's message is kept on that one line: a CR or LF in it is shown as U+FFFD.
[[nodiscard]] int run_driver(std::span<const std::string> args, const Pipelines& pipelines,
                             const std::function<void(std::string_view)>& write_error);

// "PELK_DELTA_ERROR: {message}\n"
[[nodiscard]] std::string error_line(std::string_view message);

}  // namespace pelk

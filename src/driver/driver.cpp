#include "driver/driver.h"

#include <optional>
#include <string>

#include "common/format.h"

namespace pelk {
namespace {

// Dispatch on the exact command word and the exact argument count; none when the arguments
// name no command, which is the usage error.
[[nodiscard]] std::optional<Result<void>> dispatch(std::span<const std::string> args, const Pipelines& pipelines) {
    if (args.size() >= 2 && args[1] == "apply" && args.size() == 6)
        return pipelines.apply(args[2], args[3], args[4], args[5]);
    if (args.size() >= 2 && args[1] == "create" && args.size() == 7)
        return pipelines.create(args[2], args[3], args[4], args[5], args[6]);
    return std::nullopt;
}

// A caller reads the error as one line, but a message may quote text from a manifest or a
// path name, and both may hold line breaks: each CR and LF is shown as U+FFFD instead.
[[nodiscard]] std::string on_one_line(std::string_view message) {
    std::string line;
    line.reserve(message.size());
    for (const char c : message) {
        if (c == '\n' || c == '\r') line += "\xEF\xBF\xBD";
        else line += c;
    }
    return line;
}

}  // namespace

std::string error_line(std::string_view message) { return format("PELK_DELTA_ERROR: {}\n", message); }

int run_driver(std::span<const std::string> args, const Pipelines& pipelines,
               const std::function<void(std::string_view)>& write_error) {
    const std::optional<Result<void>> outcome = dispatch(args, pipelines);
    if (!outcome) {
        // The usage text is the one message of two lines.
        write_error(error_line(USAGE_TEXT));
        return 1;
    }
    if (*outcome) return 0;
    write_error(error_line(on_one_line(outcome->error().message)));
    return 1;
}

}  // namespace pelk

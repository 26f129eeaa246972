#include "driver/driver.h"

#include "common/format.h"

namespace pelk {
namespace {

// Dispatch on the exact command word and the exact argument count; anything else is usage.
[[nodiscard]] Result<void> dispatch(std::span<const std::string> args, const Pipelines& pipelines) {
    if (args.size() >= 2 && args[1] == "apply" && args.size() == 6)
        return pipelines.apply(args[2], args[3], args[4], args[5]);
    if (args.size() >= 2 && args[1] == "create" && args.size() == 7)
        return pipelines.create(args[2], args[3], args[4], args[5], args[6]);
    return fail(std::string(USAGE_TEXT));
}

}  // namespace

std::string error_line(std::string_view message) { return format("PELK_DELTA_ERROR: {}\n", message); }

int run_driver(std::span<const std::string> args, const Pipelines& pipelines,
               const std::function<void(std::string_view)>& write_error) {
    const Result<void> outcome = dispatch(args, pipelines);
    if (outcome) return 0;
    write_error(error_line(outcome.error()));
    return 1;
}

}  // namespace pelk

// pelk-crash-at-call: the tool's driver with its file-system calls counted, ended abruptly just
// before one of them, as a kill or a power cut would end it. For the crash sweep of the tests;
// built beside the test executable, never into the shipped binary.
//
//   pelk-crash-at-call N COMMAND ARGUMENTS...
//
// Runs the command as pelk-delta-helper would (same driver, same pipelines, same streams). When
// the Nth file-system call of the run is about to be made, the process ends at once with exit
// code 86, without flushing, unwinding or running any exit handler. A run with fewer calls ends
// as the tool ends. N = 0 ends no run.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apply/apply_pipeline.h"
#include "console/console.h"
#include "create/create_pipeline.h"
#include "driver/driver.h"
#include "tree/counted_calls.h"

int main(int argc, char** argv) {
    using namespace pelk;
    const auto report_error = [](std::string_view line) { (void)console::write_standard_error(line); };
    const auto args = console::arguments(argc, argv);
    std::uint64_t number = 0;
    if (!args || args->size() < 2 ||
        std::from_chars(args->at(1).data(), args->at(1).data() + args->at(1).size(), number).ec != std::errc{}) {
        report_error("usage: pelk-crash-at-call N COMMAND ARGUMENTS...\n");
        return 2;
    }
    std::vector<std::string> tool_args = {args->at(0)};
    tool_args.insert(tool_args.end(), args->begin() + 2, args->end());

    const LineWriter write_output = [](std::string_view line) { return console::write_standard_output(line); };
    const Pipelines pipelines{
        .create = [&](const auto& from, const auto& to, const auto& out, const auto& from_v, const auto& to_v) {
            return run_create(from, to, out, from_v, to_v, write_output);
        },
        .apply = [&](const auto& base, const auto& bundle, const auto& expect_from, const auto& expect_to) {
            return run_apply(base, bundle, expect_from, expect_to, {}, write_output);
        },
    };
    const testing::CountedCalls counted(testing::CallTarget{.number = number, .action = testing::AtTarget::end_process});
    return run_driver(tool_args, pipelines, report_error);
}

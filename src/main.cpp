// pelk-delta-helper: the process entry. Acquires the arguments, runs one command, reports.
#include <cstdlib>

#include "apply/apply_pipeline.h"
#include "console/console.h"
#include "create/create_pipeline.h"
#include "driver/driver.h"

// Binds the process console and the two pipelines to run_driver, whose result becomes the exit
// code; if the arguments can't be obtained, that error is reported and no command runs.
int main(int argc, char** argv) {
    using namespace pelk;
    // A failed write is dropped because the exit code still signals the error.
    const auto report_error = [](std::string_view line) { (void)console::write_standard_error(line); };

    const auto args = console::arguments(argc, argv);
    if (!args) {
        report_error(error_line(args.error()));
        return EXIT_FAILURE;
    }
    const LineWriter write_output = [](std::string_view line) { return console::write_standard_output(line); };
    // Both lambdas capture write_output by reference, so it must outlive the run_driver call.
    const Pipelines pipelines{
        .create = [&](const auto& from, const auto& to, const auto& out, const auto& from_v, const auto& to_v) {
            return run_create(from, to, out, from_v, to_v, write_output);
        },
        .apply = [&](const auto& base, const auto& bundle, const auto& expect_from, const auto& expect_to) {
            return run_apply(base, bundle, expect_from, expect_to, write_output);
        },
    };
    return run_driver(*args, pipelines, report_error);
}

/*
 * Hands the line to the caller's writer and puts context in front of its error.
 */
#include "common/output.h"

#include "common/format.h"

namespace pelk {

Result<void> write_success_line(const LineWriter& write_line, std::string_view line) {
    if (auto written = write_line(line); !written)
        return fail(format("write standard output: {}", written.error()));
    return {};
}

}  // namespace pelk

/*
 * Hands the success line to the caller's writer and rewords a failure.
 */
#include "common/output.h"

#include "common/common_messages.h"
#include "common/format.h"

namespace pelk {

Result<void> write_success_line(const LineWriter& write_line, std::string_view line) {
    auto written = write_line(line);
    if (written) return {};
    // Must be built first: the next line moves from the error.
    std::string message = format(common_messages::WRITE_STANDARD_OUTPUT, written.error().message);
    return fail(with_message(std::move(written).error(), std::move(message)));
}

}  // namespace pelk

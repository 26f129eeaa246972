/*
 * Rewrites paths as valid UTF-8 for messages and words operating-system errors from shared
 * templates.
 */
#include "common/text.h"

#include "common/common_messages.h"
#include "common/format.h"
#include "common/utf8.h"

namespace pelk {

std::string display_path(std::string_view path) {
    std::string shown;
    shown.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = utf8_sequence_length(path, i);
        // Bad input is replaced byte by byte: a sequence cut short to E2 82 shows as two
        // replacement characters, and a valid character right after it is kept.
        if (n == 0) {
            shown += "\xEF\xBF\xBD";
            ++i;
        } else {
            shown.append(path.substr(i, n));
            i += n;
        }
    }
    return shown;
}

std::string os_error_text(std::string_view message, std::int64_t code) {
    return format(common_messages::OS_ERROR, message, code);
}

std::string missing_os_message(std::int64_t code, std::int64_t lookup_error) {
    return format(common_messages::MISSING_OS_MESSAGE, code, lookup_error);
}

}  // namespace pelk

/*
 * Builds errors and words them for the user, keeping the detail apart from the message so that
 * rewording never loses the fault.
 */
#include "common/error.h"

#include <utility>

#include "common/format.h"
#include "common/text.h"

namespace pelk {

Error::Error() = default;
Error::Error(const Error&) = default;
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

Error make_error(ErrorKind kind, std::string detail) {
    Error error;
    error.kind = kind;
    // Copied first, because the next line moves the text away.
    error.message = detail;
    error.detail = std::move(detail);
    return error;
}

Error on_path(Error error, std::string_view pattern, std::string_view path) {
    // Built from the detail, not the earlier message, so wording an error twice does not nest the
    // texts.
    error.message = format(pattern, display_path(path), error.detail);
    error.operation = operation_of(pattern);
    error.path = path;
    return error;
}

Error with_message(Error error, std::string message) {
    error.message = std::move(message);
    return error;
}

}  // namespace pelk

// Failures are values: every operation that can fail returns Result<T>, its value or one Error
// (error.h), and no exception crosses a module's boundary. An error is passed up unchanged by
// the two macros below, so that the message a layer worded, and the kind and code it kept, reach
// the caller that decides by them as they were made.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "common/error.h"

namespace pelk {

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// A failure worded at once, from the caller's own template: `message` is its detail and its message.
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return fail(make_error(kind, std::move(message)));
}

}  // namespace pelk

#define PELK_CONCAT_INNER(a, b) a##b
#define PELK_CONCAT(a, b) PELK_CONCAT_INNER(a, b)

// Evaluates `expr` (a Result<T>) and returns its error from the enclosing function.
#define PELK_TRY(expr)                                                   \
    do {                                                                 \
        if (auto pelk_try_result = (expr); !pelk_try_result)             \
            return std::unexpected(std::move(pelk_try_result).error());  \
    } while (0)

// `lhs` is declared or assigned from the value of `expr`, or the error is returned.
#define PELK_ASSIGN_OR_RETURN(lhs, expr) \
    PELK_ASSIGN_OR_RETURN_IMPL(PELK_CONCAT(pelk_result_, __LINE__), lhs, expr)
#define PELK_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)          \
    auto tmp = (expr);                                      \
    if (!tmp) return std::unexpected(std::move(tmp).error()); \
    lhs = std::move(*tmp)

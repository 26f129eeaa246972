// Failures are values: every operation that can fail returns Result<T>, holding either its
// value or one UTF-8 error message. The message travels up unchanged unless the layer that
// fails adds its own context, so the two macros below are the only way errors are passed on.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace pelk {

template <typename T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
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

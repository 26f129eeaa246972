// The Windows command line: one UTF-16 string that the program splits into its arguments
// itself, by the rules the C runtime uses to build argv. Platform-neutral so that the rules
// are tested on every build; console_win32.cpp feeds it GetCommandLineW().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pelk::console {

// Splits a command line into its arguments, the program name first:
// - the program name ends at the first space or tab outside double quotes; each double quote
//   in it only switches quoting, and a backslash is always literal;
// - in the arguments that follow, spaces and tabs outside double quotes separate; a double
//   quote switches quoting; inside quotes two double quotes give one literal double quote;
//   2n backslashes before a double quote give n backslashes (the quote then switches
//   quoting), 2n+1 give n backslashes and a literal double quote; other backslashes are
//   literal; "" is an empty argument.
// An empty command line has no program name either: the result is empty.
[[nodiscard]] std::vector<std::u16string> split_command_line(std::u16string_view command_line);

// Converts every argument to UTF-8. An argument that is not valid UTF-16 fails with
// "command-line argument {position} is not valid UTF-16: {text, U+FFFD in its place}".
[[nodiscard]] Result<std::vector<std::string>> arguments_as_utf8(const std::vector<std::u16string>& arguments);

}  // namespace pelk::console

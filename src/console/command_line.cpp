#include "console/command_line.h"

#include "common/format.h"
#include "common/utf16.h"

namespace pelk::console {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program name knows no escapes: quotes only group, so a quoted path with spaces works.
// Returns the position where the arguments begin.
std::size_t take_program_name(std::u16string_view line, std::u16string& name) {
    bool quoted = false;
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && is_blank(c)) {
            return i + 1;
        } else {
            name += c;
        }
    }
    return i;
}

// One argument starting at line[i] (not blank); advances i past it.
std::u16string take_argument(std::u16string_view line, std::size_t& i) {
    std::u16string argument;
    bool quoted = false;
    while (i < line.size()) {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == u'\\') ++backslashes, ++i;
        if (i < line.size() && line[i] == u'"') {
            // Backslashes are halved only before a quote: three and a quote give one backslash and
            // a literal quote, two and a quote give one backslash and switch quoting.
            argument.append(backslashes / 2, u'\\');
            if (backslashes % 2 == 1) {
                argument += u'"';
            } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                argument += u'"';
                // Skips the first quote of the pair, the step below the second; quoting stays on.
                ++i;
            } else {
                quoted = !quoted;
            }
            ++i;
            continue;
        }
        // No quote follows, so all of them are literal. They are added before the end test, which
        // keeps a trailing backslash as in C:\dir\.
        argument.append(backslashes, u'\\');
        if (i == line.size() || (!quoted && is_blank(line[i]))) break;
        argument += line[i++];
    }
    return argument;
}

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view command_line) {
    std::vector<std::u16string> arguments;
    if (command_line.empty()) return arguments;
    std::size_t i = take_program_name(command_line, arguments.emplace_back());
    for (;;) {
        while (i < command_line.size() && is_blank(command_line[i])) ++i;
        if (i == command_line.size()) break;
        // Starts on a non-blank, so i moves forward each time and the loop ends.
        arguments.push_back(take_argument(command_line, i));
    }
    return arguments;
}

Result<std::vector<std::string>> arguments_as_utf8(const std::vector<std::u16string>& arguments) {
    std::vector<std::string> converted;
    converted.reserve(arguments.size());
    for (const std::u16string& argument : arguments) {
        auto utf8 = utf16_to_utf8(argument);
        if (!utf8)
            return fail(ErrorKind::format, format("command-line argument {} is not valid UTF-16: {}",
                                                  converted.size(), utf16_to_utf8_lossy(argument)));
        converted.push_back(std::move(*utf8));
    }
    return converted;
}

}  // namespace pelk::console

// A minimal "{}" formatter: g++ 12's library has no <format>. Each "{}" in the template is
// replaced by the next argument, written as text (strings unchanged, integers in plain
// decimal). Templates hold nothing else that is special, so no escaping is needed.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace pelk {
namespace format_detail {

inline void append(std::string& out, std::string_view text) { out.append(text); }
inline void append(std::string& out, const char* text) { out.append(text); }
inline void append(std::string& out, const std::string& text) { out.append(text); }
inline void append(std::string& out, char c) { out.push_back(c); }

template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append(std::string& out, T value) {
    out.append(std::to_string(value));
}

inline void format_into(std::string& out, std::string_view pattern) { out.append(pattern); }

template <typename First, typename... Rest>
void format_into(std::string& out, std::string_view pattern, const First& first, const Rest&... rest) {
    const auto at = pattern.find("{}");
    if (at == std::string_view::npos) {
        out.append(pattern);
        return;
    }
    out.append(pattern.substr(0, at));
    append(out, first);
    format_into(out, pattern.substr(at + 2), rest...);
}

}  // namespace format_detail

template <typename... Args>
std::string format(std::string_view pattern, const Args&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(args));
    format_detail::format_into(out, pattern, args...);
    return out;
}

}  // namespace pelk

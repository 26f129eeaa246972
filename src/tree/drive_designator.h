// The drive designator of a Windows path: one ASCII letter and ":" ("C:"). Path texts are read
// by Windows rules wherever they come from, so the relative-path rules, the scan's comparison
// of native paths and the Windows file-system layer (on UTF-16 text) all ask the same question.
#pragma once

#include <string_view>

namespace pelk {

template <typename Char>
[[nodiscard]] constexpr bool starts_with_drive(std::basic_string_view<Char> text) {
    if (text.size() < 2 || text[1] != Char(':')) return false;
    const Char c = text[0];
    return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

}  // namespace pelk

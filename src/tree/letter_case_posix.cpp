// POSIX: the C library's simple upper-case mapping under a UTF-8 locale, one UTF-16 unit at a
// time like Windows, so that a tree prepared on Linux is judged as Windows will judge it.
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tree/letter_case.h"

namespace pelk {
namespace {

// C.UTF-8 is built into the C library, so it is always there; without it the mapping of every
// letter beyond ASCII would silently be lost, which must not happen quietly.
[[nodiscard]] locale_t utf8_locale() {
    const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (made == static_cast<locale_t>(nullptr)) std::abort();
    return made;
}

// The upper case of every 16-bit unit, asked of the C library once: a tree of 100,000 paths is
// compared a few million times. A surrogate unit is no letter, and a letter whose upper case
// lies beyond the BMP keeps its own unit: Windows maps one 16-bit unit to one 16-bit unit.
[[nodiscard]] const std::vector<char16_t>& upper_units() {
    static const std::vector<char16_t> table = [] {
        const locale_t locale = utf8_locale();
        std::vector<char16_t> upper(0x10000);
        for (std::uint32_t unit = 0; unit < upper.size(); ++unit) {
            const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
            const wint_t mapped = surrogate ? unit : towupper_l(static_cast<wint_t>(unit), locale);
            upper[unit] = static_cast<char16_t>(mapped <= 0xFFFF ? mapped : unit);
        }
        freelocale(locale);
        return upper;
    }();
    return table;
}

}  // namespace

int compare_ignoring_case(std::u16string_view a, std::u16string_view b) {
    const std::vector<char16_t>& upper = upper_units();
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t x = upper[a[i]];
        const char16_t y = upper[b[i]];
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace pelk

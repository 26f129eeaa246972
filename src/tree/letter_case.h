// Windows compares file names without regard to letter case: both names are mapped unit by
// unit (UTF-16 code units) through the simple upper-case mapping and then compared ordinally.
// So "é" and "É", "ǅ" and "Ǆ" name the same file, while "ß" and "SS" do not, and neither do
// two letters outside the Basic Multilingual Plane that differ only in case (their surrogate
// units map to themselves). Windows asks the system (CompareStringOrdinal); POSIX uses the C
// library's mapping under a UTF-8 locale, unit by unit, giving the same answers.
#pragma once

#include <string_view>

namespace pelk {

// Whether this platform's file systems take two names that differ only in letter case for one.
#ifdef _WIN32
inline constexpr bool FILE_NAMES_IGNORE_CASE = true;
#else
inline constexpr bool FILE_NAMES_IGNORE_CASE = false;
#endif

// Negative, zero or positive as `a` sorts before, with or after `b` once both are upper-cased:
// a strict weak order whose equal names are the names Windows takes for the same file.
[[nodiscard]] int compare_ignoring_case(std::u16string_view a, std::u16string_view b);

}  // namespace pelk

// Windows: the system's own ordinal comparison that ignores case, the one its file systems use
// for names.
#include <windows.h>

#include <climits>

#include "tree/letter_case.h"

namespace pelk {

int compare_ignoring_case(std::u16string_view a, std::u16string_view b) {
    // Relative paths are far below INT_MAX units; the counts are checked all the same.
    if (a.size() > INT_MAX || b.size() > INT_MAX) return a.size() < b.size() ? -1 : 1;
    const int result = CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                            reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()), TRUE);
    return result - CSTR_EQUAL;  // CSTR_LESS_THAN, CSTR_EQUAL, CSTR_GREATER_THAN are 1, 2, 3
}

}  // namespace pelk

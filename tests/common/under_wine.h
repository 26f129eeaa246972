// Whether the tests run under Wine rather than on Windows itself. A few of Wine's answers differ
// from Windows' (links shown as reparse points, one letter of its upper-case table); the tests
// that meet them skip visibly instead of asserting what only real Windows does.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelk::testing {

inline bool running_under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace pelk::testing

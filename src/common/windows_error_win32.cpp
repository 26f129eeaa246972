// Windows only: error texts from the system message table.
#include <windows.h>

#include <string_view>

#include "common/text.h"
#include "common/utf16.h"
#include "common/windows_error.h"

namespace pelk {
namespace {

// The system's text for `code`, trailing white space (the "\r\n" every entry ends with)
// removed; the fallback text when the table has none.
std::string system_message(DWORD code) {
    wchar_t buffer[2048];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    if (length == 0) return missing_os_message(code, GetLastError());
    std::u16string_view text(reinterpret_cast<const char16_t*>(buffer), length);
    while (!text.empty() && (text.back() == u' ' || (text.back() >= u'\t' && text.back() <= u'\r')))
        text.remove_suffix(1);
    return utf16_to_utf8_lossy(text);
}

}  // namespace

std::string windows_error_text(std::uint32_t code) { return os_error_text(system_message(code), code); }

std::string last_windows_error_text() { return windows_error_text(GetLastError()); }

}  // namespace pelk

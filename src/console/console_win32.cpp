// Console for Windows: the arguments come from GetCommandLineW(), split by the C runtime's
// rules (argv from the runtime is not used: it is in the ANSI code page); the streams are the
// standard handles, written with WriteFile so the bytes go out as they are, with no newline
// translation.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "common/os_error.h"
#include "common/utf16.h"
#include "common/write_all.h"
#include "console/command_line.h"
#include "console/console.h"

namespace pelk::console {
namespace {

// The path of the running executable, for a process started with an empty command line.
std::u16string module_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return {buffer.begin(), buffer.end()};
}

// One WriteFile call, of at most the largest count it takes.
[[nodiscard]] Result<std::size_t> write_some(HANDLE handle, ByteView bytes) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return fail(last_os_error());
    return std::size_t{written};
}

[[nodiscard]] Result<void> write_stream(DWORD which, std::string_view text) {
    // A process started without this stream has no handle for it (null or invalid).
    const HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return fail(os_error(ERROR_INVALID_HANDLE));
    return write_all(as_bytes(text), [&](ByteView rest) { return write_some(handle, rest); });
}

}  // namespace

Result<std::vector<std::string>> arguments(int /*argc*/, char** /*argv*/) {
    const wchar_t* line = GetCommandLineW();
    std::vector<std::u16string> split =
        split_command_line(line ? std::u16string_view(reinterpret_cast<const char16_t*>(line)) : u"");
    if (split.empty()) split.push_back(module_path());
    return arguments_as_utf8(split);
}

Result<void> write_standard_output(std::string_view text) { return write_stream(STD_OUTPUT_HANDLE, text); }

Result<void> write_standard_error(std::string_view text) { return write_stream(STD_ERROR_HANDLE, text); }

}  // namespace pelk::console

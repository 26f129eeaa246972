/*
 * Puts a wrapper into the CreateFileW entry that counts read opens below one directory and then
 * makes the real call. The prefix and the counter are file-wide, so they serve one live ReadsBelow
 * at a time.
 */
#include <windows.h>

#include <atomic>
#include <string_view>

#include "tree/fs_win32_calls.h"
#include "tree/reads_below.h"

namespace pelk::testing {
namespace {

std::wstring watched;  // the directory as the layer hands it to the system, with a separator after it
std::atomic<std::uint64_t> opens = 0;

HANDLE WINAPI counting_create(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE template_file) {
    // An open that asks for attributes alone has neither bit set and is not counted.
    const bool reads = (access & (GENERIC_READ | FILE_READ_DATA)) != 0;
    if (reads && std::wstring_view(path).starts_with(watched)) ++opens;
    return fs::real_win32_calls().CreateFileW(path, access, share, security, disposition, flags, template_file);
}

}  // namespace

ReadsBelow::ReadsBelow(const std::string& directory) {
    watched = fs::api_path(directory).value_or(L"") + L"\\";
    opens = 0;
    fs::win32_calls().CreateFileW = counting_create;
}

ReadsBelow::~ReadsBelow() { fs::win32_calls().CreateFileW = fs::real_win32_calls().CreateFileW; }

std::uint64_t ReadsBelow::count() const { return opens; }

}  // namespace pelk::testing

#include <windows.h>

#include <string>

#include "cli/remove_tree.h"

namespace pelk::test {
namespace {

// Depth first; every path in extended-length form, so no length limit applies.
void remove_entry(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A link or junction goes itself, not what it leads to; one to a directory is a directory.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (!directory || !RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
        return;
    }
    if (!directory) {
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") remove_entry(path + L"\\" + name);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

void remove_tree(const std::filesystem::path& root) {
    // absolute() would rewrite a path that already has the prefix.
    const std::wstring text = root.wstring();
    // The prefix turns off the resolving of relative paths, hence absolute() first: C:\t\base
    // becomes \\?\C:\t\base.
    remove_entry(text.starts_with(L"\\\\?\\") ? text : L"\\\\?\\" + std::filesystem::absolute(root).wstring());
}

}  // namespace pelk::test

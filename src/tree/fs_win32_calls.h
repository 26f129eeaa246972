// The Windows calls of the file-system layer, reached only through one table of function
// pointers (wide-character calls only). Production code never changes the table; a test
// swaps single entries to inject failures (ERROR_ACCESS_DENIED from MoveFileExW, a write that
// makes no progress, ...) and puts the table back after. Each entry has the signature and
// the GetLastError() contract of the call it is named after (the Restart Manager's return their
// error code instead). Sleep is the wait between two
// attempts on a file that is busy, so that a test can count the waits instead of waiting.
#pragma once

#include <windows.h>

#include <restartmanager.h>

#include <string>

#include "common/result.h"

namespace pelk::fs {

struct Win32Calls {
    HANDLE(WINAPI* CreateFileW)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE template_file);
    BOOL(WINAPI* CloseHandle)(HANDLE handle);
    BOOL(WINAPI* GetFileInformationByHandle)(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION out);
    BOOL(WINAPI* GetFileInformationByHandleEx)(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID out,
                                               DWORD size);
    BOOL(WINAPI* SetFileInformationByHandle)(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID info,
                                             DWORD size);
    HANDLE(WINAPI* FindFirstFileExW)(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID out,
                                     FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags);
    BOOL(WINAPI* FindNextFileW)(HANDLE search, LPWIN32_FIND_DATAW out);
    BOOL(WINAPI* FindClose)(HANDLE search);
    BOOL(WINAPI* ReadFile)(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped);
    BOOL(WINAPI* WriteFile)(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD put, LPOVERLAPPED overlapped);
    BOOL(WINAPI* FlushFileBuffers)(HANDLE handle);
    BOOL(WINAPI* CreateDirectoryW)(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
    BOOL(WINAPI* DeleteFileW)(LPCWSTR path);
    DWORD(WINAPI* GetFileAttributesW)(LPCWSTR path);
    BOOL(WINAPI* SetFileAttributesW)(LPCWSTR path, DWORD attributes);
    BOOL(WINAPI* MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
    DWORD(WINAPI* GetFullPathNameW)(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* file_part);
    VOID(WINAPI* Sleep)(DWORD milliseconds);
    BOOL(WINAPI* RemoveDirectoryW)(LPCWSTR path);
    BOOL(WINAPI* GetDiskFreeSpaceExW)(LPCWSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                      PULARGE_INTEGER total_free);
    DWORD(WINAPI* GetFinalPathNameByHandleW)(HANDLE handle, LPWSTR buffer, DWORD size, DWORD flags);
    HANDLE(WINAPI* CreateMutexW)(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCWSTR name);
    DWORD(WINAPI* WaitForSingleObject)(HANDLE handle, DWORD milliseconds);
    BOOL(WINAPI* ReleaseMutex)(HANDLE mutex);
    // The Restart Manager, asked which programs hold a file.
    DWORD(WINAPI* RmStartSession)(DWORD* session, DWORD flags, WCHAR key[]);
    DWORD(WINAPI* RmRegisterResources)(DWORD session, UINT file_count, LPCWSTR files[], UINT application_count,
                                       RM_UNIQUE_PROCESS applications[], UINT service_count, LPCWSTR services[]);
    DWORD(WINAPI* RmGetList)(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO affected[],
                             LPDWORD reboot_reasons);
    DWORD(WINAPI* RmEndSession)(DWORD session);
};

// The table in use; it starts out holding the real calls.
Win32Calls& win32_calls();

// The real calls, for a test that restores the table or forwards to them.
const Win32Calls& real_win32_calls();

// The UTF-16 text, without the terminating NUL, that the file API receives for a UTF-8 path:
// extended-length paths and short absolute ones as they are, anything else made absolute and
// given the "\\?\" prefix ("\\?\UNC\" for a network path). Fails with the system's error
// when the path cannot be made absolute. Exposed for tests.
[[nodiscard]] Result<std::wstring> api_path(const std::string& path);

}  // namespace pelk::fs

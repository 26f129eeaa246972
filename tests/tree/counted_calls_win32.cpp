// The counting seam over the Windows call table. Each wrapper numbers its call, and the targeted
// one fails with the injected code as its last error (or ends the process) instead of reaching
// the system; every other call goes to the real one. Handles and searches are mapped to the path
// they were opened with, so that a failing read or write can be traced to its file. Sleep, the
// wait between two attempts on a busy file, and the Restart Manager's calls, which only name the
// holders of a file found in use, are no file-system calls: they are neither counted nor failed.
#include <windows.h>

#include <map>
#include <mutex>

#include "common/utf16.h"
#include "common/windows_error.h"
#include "counted_calls.h"
#include "counted_calls_numbering.h"
#include "tree/fs_win32_calls.h"

namespace pelk::testing {
namespace {

constexpr DWORD INJECTED_CODE[INJECTED_ERROR_KINDS] = {ERROR_WRITE_FAULT, ERROR_DISK_FULL, ERROR_ACCESS_DENIED};

struct OpenedPath {
    std::string path;
    bool probe = false;  // opened only to read metadata, following links: a path_exists probe
};

using numbering::changes_tree;

// The paths that open handles were opened with.
struct SeamState {
    std::mutex mutex;  // guards everything below
    std::map<HANDLE, OpenedPath> handles;
    // The directory whose final path was asked for last: a lock's mutex is named after it.
    std::string locked_directory;
};

SeamState& state() {
    static SeamState seam;
    return seam;
}

const fs::Win32Calls& real() { return fs::real_win32_calls(); }

DWORD injected_code() { return INJECTED_CODE[numbering::numbering().target.error_kind]; }

std::string narrow(LPCWSTR text) {
    if (text == nullptr) return {};
    const std::wstring_view wide = text;
    return utf16_to_generalized_utf8({reinterpret_cast<const char16_t*>(wide.data()), wide.size()});
}

OpenedPath opened(HANDLE handle) {
    const std::lock_guard lock(state().mutex);
    const auto found = state().handles.find(handle);
    return found == state().handles.end() ? OpenedPath{} : found->second;
}

void remember(HANDLE handle, OpenedPath path) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
    const std::lock_guard lock(state().mutex);
    state().handles[handle] = std::move(path);
}

void forget(HANDLE handle) {
    const std::lock_guard lock(state().mutex);
    state().handles.erase(handle);
}

// Numbers one call; true when it is the targeted one, which must then fail with the injected code
// as its last error. `may_pass` is asked only for the targeted call.
template <typename PathOf, typename MayPass>
bool targeted(const char* name, PathOf path_of, MayPass may_pass) {
    if (!numbering::number_call(name, path_of, may_pass)) return false;
    ::SetLastError(injected_code());
    return true;
}

auto named(LPCWSTR path) {
    return [path] { return narrow(path); };
}
auto of_handle(HANDLE handle) {
    return [handle] { return opened(handle).path; };
}
auto locked_directory() {
    return [] {
        const std::lock_guard lock(state().mutex);
        return state().locked_directory;
    };
}
auto always(bool value) {
    return [value] { return value; };
}
// A refused access that the layer answers with a fallback call of its own: metadata from the
// directory listing, a delete or a rename with POSIX semantics.
auto when_access_denied() {
    return [] { return injected_code() == ERROR_ACCESS_DENIED; };
}
auto of_probe_handle(HANDLE handle) {
    return [handle] { return opened(handle).probe; };
}

bool is_existing_directory(LPCWSTR path) {
    const DWORD attributes = real().GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

constexpr fs::Win32Calls COUNTED_CALLS = {
    .CreateFileW = [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                      DWORD flags, HANDLE template_file) -> HANDLE {
        // Opened with no access rights, the file is opened for its metadata only: following links
        // it is a probe whose failure ends the step that asked, or reads as "not a directory";
        // not following them, a refused access is answered from the directory listing.
        // Opened for writing but existing only, it is the question whether another program holds
        // the file: it writes nothing, and any failure but a sharing violation reads as "free".
        const bool metadata_only = access == 0;
        const bool probe = metadata_only && (flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0;
        const bool in_use_probe = access == GENERIC_WRITE && disposition == OPEN_EXISTING;
        const auto may_pass = [&] {
            return probe || in_use_probe || (metadata_only && injected_code() == ERROR_ACCESS_DENIED);
        };
        if (targeted("CreateFileW", named(path), may_pass)) return INVALID_HANDLE_VALUE;
        if (!in_use_probe && (disposition != OPEN_EXISTING || (access & (GENERIC_WRITE | DELETE)) != 0)) changes_tree();
        const HANDLE handle = real().CreateFileW(path, access, share, security, disposition, flags, template_file);
        remember(handle, OpenedPath{.path = narrow(path), .probe = probe});
        return handle;
    },
    // Closed once the data is flushed or the operation has failed: the failure is ignored by design.
    .CloseHandle = [](HANDLE handle) -> BOOL {
        const bool failed = targeted("CloseHandle", of_handle(handle), always(true));
        forget(handle);
        const BOOL closed = real().CloseHandle(handle);
        if (!failed) return closed;
        ::SetLastError(injected_code());
        return FALSE;
    },
    .GetFileInformationByHandle = [](HANDLE handle, LPBY_HANDLE_FILE_INFORMATION out) -> BOOL {
        return targeted("GetFileInformationByHandle", of_handle(handle), of_probe_handle(handle))
                   ? FALSE
                   : real().GetFileInformationByHandle(handle, out);
    },
    .GetFileInformationByHandleEx = [](HANDLE handle, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID out,
                                       DWORD size) -> BOOL {
        return targeted("GetFileInformationByHandleEx", of_handle(handle), of_probe_handle(handle))
                   ? FALSE
                   : real().GetFileInformationByHandleEx(handle, info_class, out, size);
    },
    .SetFileInformationByHandle = [](HANDLE handle, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID info,
                                     DWORD size) -> BOOL {
        return targeted("SetFileInformationByHandle", of_handle(handle), always(false))
                   ? FALSE
                   : (changes_tree(), real().SetFileInformationByHandle(handle, info_class, info, size));
    },
    .FindFirstFileExW = [](LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID out, FINDEX_SEARCH_OPS search,
                           LPVOID filter, DWORD flags) -> HANDLE {
        // A listing is searched for "{directory}\*": the directory is what it names.
        const auto listed = [pattern] {
            std::string path = narrow(pattern);
            if (path.ends_with("\\*")) path.resize(path.size() - 2);
            return path;
        };
        if (targeted("FindFirstFileExW", listed, always(false))) return INVALID_HANDLE_VALUE;
        const HANDLE handle = real().FindFirstFileExW(pattern, level, out, search, filter, flags);
        remember(handle, OpenedPath{.path = listed()});
        return handle;
    },
    .FindNextFileW = [](HANDLE search, LPWIN32_FIND_DATAW out) -> BOOL {
        return targeted("FindNextFileW", of_handle(search), always(false)) ? FALSE : real().FindNextFileW(search, out);
    },
    .FindClose = [](HANDLE search) -> BOOL {
        const bool failed = targeted("FindClose", of_handle(search), always(true));
        forget(search);
        const BOOL closed = real().FindClose(search);
        if (!failed) return closed;
        ::SetLastError(injected_code());
        return FALSE;
    },
    .ReadFile = [](HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped) -> BOOL {
        return targeted("ReadFile", of_handle(handle), always(false))
                   ? FALSE
                   : real().ReadFile(handle, buffer, count, got, overlapped);
    },
    .WriteFile = [](HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD put, LPOVERLAPPED overlapped) -> BOOL {
        return targeted("WriteFile", of_handle(handle), always(false))
                   ? FALSE
                   : (changes_tree(), real().WriteFile(handle, buffer, count, put, overlapped));
    },
    .FlushFileBuffers = [](HANDLE handle) -> BOOL {
        return targeted("FlushFileBuffers", of_handle(handle), always(false)) ? FALSE : (changes_tree(), real().FlushFileBuffers(handle));
    },
    // A directory that already stands is accepted whatever CreateDirectoryW says about it.
    .CreateDirectoryW = [](LPCWSTR path, LPSECURITY_ATTRIBUTES security) -> BOOL {
        return targeted("CreateDirectoryW", named(path), [path] { return is_existing_directory(path); })
                   ? FALSE
                   : (changes_tree(), real().CreateDirectoryW(path, security));
    },
    .DeleteFileW = [](LPCWSTR path) -> BOOL {
        return targeted("DeleteFileW", named(path), when_access_denied()) ? FALSE : (changes_tree(), real().DeleteFileW(path));
    },
    .GetFileAttributesW = [](LPCWSTR path) -> DWORD {
        return targeted("GetFileAttributesW", named(path), always(false)) ? INVALID_FILE_ATTRIBUTES
                                                                          : real().GetFileAttributesW(path);
    },
    .SetFileAttributesW = [](LPCWSTR path, DWORD attributes) -> BOOL {
        return targeted("SetFileAttributesW", named(path), always(false)) ? FALSE
                                                                          : (changes_tree(), real().SetFileAttributesW(path, attributes));
    },
    .MoveFileExW = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
        return targeted("MoveFileExW", named(to), when_access_denied()) ? FALSE : (changes_tree(), real().MoveFileExW(from, to, flags));
    },
    .GetFullPathNameW = [](LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* file_part) -> DWORD {
        return targeted("GetFullPathNameW", named(path), always(false))
                   ? 0
                   : real().GetFullPathNameW(path, size, buffer, file_part);
    },
    .Sleep = [](DWORD milliseconds) { real().Sleep(milliseconds); },
    .RemoveDirectoryW = [](LPCWSTR path) -> BOOL {
        return targeted("RemoveDirectoryW", named(path), always(false)) ? FALSE : (changes_tree(), real().RemoveDirectoryW(path));
    },
    // The free space is a help for a check the run can do without: a failure skips that check.
    .GetDiskFreeSpaceExW = [](LPCWSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
                              PULARGE_INTEGER total_free) -> BOOL {
        return targeted("GetDiskFreeSpaceExW", named(directory), always(true))
                   ? FALSE
                   : real().GetDiskFreeSpaceExW(directory, available, total, total_free);
    },
    .GetFinalPathNameByHandleW = [](HANDLE handle, LPWSTR buffer, DWORD size, DWORD flags) -> DWORD {
        {
            const std::lock_guard lock(state().mutex);
            const auto found = state().handles.find(handle);
            if (found != state().handles.end()) state().locked_directory = found->second.path;
        }
        return targeted("GetFinalPathNameByHandleW", of_handle(handle), always(false))
                   ? 0
                   : real().GetFinalPathNameByHandleW(handle, buffer, size, flags);
    },
    .CreateMutexW = [](LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCWSTR name) -> HANDLE {
        if (targeted("CreateMutexW", locked_directory(), always(false))) return nullptr;
        const HANDLE mutex = real().CreateMutexW(security, initial_owner, name);
        remember(mutex, OpenedPath{.path = locked_directory()()});
        return mutex;
    },
    .WaitForSingleObject = [](HANDLE handle, DWORD milliseconds) -> DWORD {
        return targeted("WaitForSingleObject", of_handle(handle), always(false))
                   ? WAIT_FAILED
                   : real().WaitForSingleObject(handle, milliseconds);
    },
    // Made as the run ends, when nothing depends on it any more: the system lets go of the lock
    // with the process.
    .ReleaseMutex = [](HANDLE mutex) -> BOOL {
        return targeted("ReleaseMutex", of_handle(mutex), always(true)) ? FALSE : real().ReleaseMutex(mutex);
    },
    .RmStartSession = [](DWORD* session, DWORD flags, WCHAR key[]) -> DWORD {
        return real().RmStartSession(session, flags, key);
    },
    .RmRegisterResources = [](DWORD session, UINT file_count, LPCWSTR files[], UINT application_count,
                              RM_UNIQUE_PROCESS applications[], UINT service_count, LPCWSTR services[]) -> DWORD {
        return real().RmRegisterResources(session, file_count, files, application_count, applications, service_count,
                                          services);
    },
    .RmGetList = [](DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO affected[], LPDWORD reasons) -> DWORD {
        return real().RmGetList(session, needed, count, affected, reasons);
    },
    .RmEndSession = [](DWORD session) -> DWORD { return real().RmEndSession(session); },
};

}  // namespace

void numbering::end_process() { ::TerminateProcess(::GetCurrentProcess(), CRASH_EXIT_CODE); }

CountedCalls::CountedCalls(CallTarget target) {
    numbering::restart(target);
    SeamState& seam = state();
    const std::lock_guard lock(seam.mutex);
    seam.handles.clear();
    fs::win32_calls() = COUNTED_CALLS;
}

CountedCalls::~CountedCalls() { fs::win32_calls() = real(); }

std::string injected_error_text(int kind) { return windows_error_text(INJECTED_CODE[kind]); }

}  // namespace pelk::testing

// The Windows implementation of the file-system layer. Only wide-character calls appear here,
// every one of them made through the table of fs_win32_calls.h so that tests can inject
// failures. Paths arrive as UTF-8 and are converted in one place, api_path(). A call that fails
// gives its Windows error code's error (common/os_error.h). An open, read, rename or delete
// that meets a file another program holds is tried again, with growing pauses, for up to
// BUSY_WAIT_MS before it fails (retry_while_busy). A file that stays held is named with the
// programs that hold it, as the Restart Manager tells them (holders_of).
#include <windows.h>

#include <restartmanager.h>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/os_error.h"
#include "common/read_all.h"
#include "common/utf16.h"
#include "common/write_all.h"
#include "tree/drive_designator.h"
#include "tree/fs.h"
#include "tree/fs_win32_calls.h"
#include "tree/sha256.h"
#include "tree/tree_messages.h"

namespace pelk::fs {
namespace {

// The two information classes and their structures that carry POSIX semantics (Windows 10
// 1809 and later, on NTFS). The toolchain's headers hide them behind a newer target version
// than the one the tool is built for, so they are declared here with their documented values.
constexpr auto FILE_DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto FILE_RENAME_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD DISPOSITION_FLAG_DELETE = 0x1;
constexpr DWORD DISPOSITION_FLAG_POSIX_SEMANTICS = 0x2;
constexpr DWORD DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE = 0x10;
constexpr DWORD RENAME_FLAG_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_FLAG_POSIX_SEMANTICS = 0x2;
constexpr DWORD RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE = 0x40;

struct DispositionInfoEx {
    DWORD flags;
};

struct RenameInfoEx {
    DWORD flags;
    HANDLE root_directory;
    DWORD file_name_length;  // in bytes, without the terminating NUL
    WCHAR file_name[1];
};

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The largest count one ReadFile or WriteFile call takes.
constexpr std::size_t MAX_IO_CHUNK = 0xFFFFFFFFu;

constexpr Win32Calls REAL_CALLS = {
    .CreateFileW = ::CreateFileW,
    .CloseHandle = ::CloseHandle,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .GetFileInformationByHandleEx = ::GetFileInformationByHandleEx,
    .SetFileInformationByHandle = ::SetFileInformationByHandle,
    .FindFirstFileExW = ::FindFirstFileExW,
    .FindNextFileW = ::FindNextFileW,
    .FindClose = ::FindClose,
    .ReadFile = ::ReadFile,
    .WriteFile = ::WriteFile,
    .FlushFileBuffers = ::FlushFileBuffers,
    .CreateDirectoryW = ::CreateDirectoryW,
    .DeleteFileW = ::DeleteFileW,
    .GetFileAttributesW = ::GetFileAttributesW,
    .SetFileAttributesW = ::SetFileAttributesW,
    .MoveFileExW = ::MoveFileExW,
    .GetFullPathNameW = ::GetFullPathNameW,
    .Sleep = ::Sleep,
    .RemoveDirectoryW = ::RemoveDirectoryW,
    .GetDiskFreeSpaceExW = ::GetDiskFreeSpaceExW,
    .GetFinalPathNameByHandleW = ::GetFinalPathNameByHandleW,
    .CreateMutexW = ::CreateMutexW,
    .WaitForSingleObject = ::WaitForSingleObject,
    .ReleaseMutex = ::ReleaseMutex,
    .RmStartSession = ::RmStartSession,
    .RmRegisterResources = ::RmRegisterResources,
    .RmGetList = ::RmGetList,
    .RmEndSession = ::RmEndSession,
};

Win32Calls live_calls = REAL_CALLS;

Win32Calls& sys() { return live_calls; }

// Closes the handle when the scope ends. A close failure is not reported: by then the data is
// either flushed or the operation has already failed.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return handle_; }
    void close() {
        if (handle_ != INVALID_HANDLE_VALUE) static_cast<void>(sys().CloseHandle(handle_));
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Ends a FindFirstFileExW search when the scope ends.
class Search {
public:
    explicit Search(HANDLE search) : search_(search) {}
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search() { static_cast<void>(sys().FindClose(search_)); }
    HANDLE get() const { return search_; }

private:
    HANDLE search_;
};

// --- files busy for a moment

// A virus scanner or the search indexer opens a freshly written file for a moment, an
// application holds its files while it runs, and a deleted file that someone still holds stays
// delete-pending. An open, read, rename or delete that meets such a holder fails with one of
// these codes, and the same call later succeeds once the holder has let go. Access denied is
// among them because a held file answers some calls with it; where the layer can tell that a
// denial is for good (a directory where a file was meant, a read-only destination), the caller
// says so and nothing is waited for.
bool is_busy_error(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

// The waits between attempts: short at first, doubling up to a cap, BUSY_WAIT_MS in all.
constexpr DWORD FIRST_BUSY_WAIT_MS = 10;
constexpr DWORD LONGEST_BUSY_WAIT_MS = 500;

// The time one operation may still wait for a held file; an operation of several steps (a
// delete, then the wait for its name to go) spends one budget.
class BusyWait {
public:
    // Waits the next pause and returns true; returns false at once when the budget is spent.
    bool pause() {
        if (waited_ >= BUSY_WAIT_MS) return false;
        const DWORD length = std::min<DWORD>(next_, BUSY_WAIT_MS - waited_);
        sys().Sleep(length);
        waited_ += length;
        next_ = std::min(next_ * 2, LONGEST_BUSY_WAIT_MS);
        return true;
    }

private:
    DWORD waited_ = 0;
    DWORD next_ = FIRST_BUSY_WAIT_MS;
};

// ERROR_SUCCESS when the call succeeded, else the code it left in GetLastError().
DWORD outcome(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }

// Runs `attempt` (one try: ERROR_SUCCESS or the code it failed with) again after a pause for as
// long as it fails because the file is held, unless `denied_for_good()` says an access denial
// will not pass. Returns ERROR_SUCCESS, the code of an attempt that failed for another reason (or
// was denied for good), or, once `wait` is spent, the code of the first attempt: the error a
// caller would have seen without the waiting.
template <std::invocable Attempt, std::predicate DeniedForGood>
DWORD retry_while_busy(BusyWait& wait, Attempt attempt, DeniedForGood denied_for_good) {
    const DWORD first = attempt();
    for (DWORD code = first;; code = attempt()) {
        if (!is_busy_error(code) || (code == ERROR_ACCESS_DENIED && denied_for_good())) return code;
        if (!wait.pause()) return first;
    }
}

template <std::invocable Attempt, std::predicate DeniedForGood>
DWORD retry_while_busy(Attempt attempt, DeniedForGood denied_for_good) {
    BusyWait wait;
    return retry_while_busy(wait, attempt, denied_for_good);
}

// --- path conversion

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool starts_with(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_extended_length(std::wstring_view path) { return starts_with(path, L"\\\\?\\") || starts_with(path, L"\\??\\"); }

// Paths the classic API takes as they are: below its length limit (248 units with the NUL,
// the limit CreateDirectoryW has) and absolute from a drive or a network root.
bool is_short_absolute(std::wstring_view path) {
    constexpr std::size_t LEGACY_PATH_UNITS = 247;
    if (path.size() >= LEGACY_PATH_UNITS) return false;
    const bool drive = starts_with_drive(path);
    if (drive && (path.size() == 2 || is_separator(path[2]))) return true;
    return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

// The text of a call that fills a buffer: `fill(buffer, size)` returns the length it wrote
// (without the NUL), the size it needs (NUL included) when the buffer is too small, or 0 on
// failure. The buffer starts at `initial` characters and grows to each size asked for.
template <typename Fill>
[[nodiscard]] Result<std::wstring> filled_text(std::size_t initial, Fill fill) {
    std::wstring buffer(initial, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0xFFFFFFFFu));
        const DWORD length = fill(buffer.data(), size);
        if (length == 0) return fail(last_os_error());
        if (length < size) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);  // the size needed, NUL included
    }
}

[[nodiscard]] Result<std::wstring> full_path_name(const std::wstring& path) {
    return filled_text(std::max<std::size_t>(path.size() + 1, MAX_PATH), [&](LPWSTR buffer, DWORD size) {
        return sys().GetFullPathNameW(path.c_str(), size, buffer, nullptr);
    });
}

std::wstring to_wide(std::string_view utf8) {
    const std::u16string text = generalized_utf8_to_utf16(utf8);
    return {text.begin(), text.end()};
}

std::string from_wide(std::wstring_view wide) {
    return utf16_to_generalized_utf8({reinterpret_cast<const char16_t*>(wide.data()), wide.size()});
}

// --- who holds a file

// Ends a Restart Manager session when the scope ends.
class RestartManagerSession {
public:
    explicit RestartManagerSession(DWORD session) : session_(session) {}
    RestartManagerSession(const RestartManagerSession&) = delete;
    RestartManagerSession& operator=(const RestartManagerSession&) = delete;
    ~RestartManagerSession() { static_cast<void>(sys().RmEndSession(session_)); }
    DWORD get() const { return session_; }

private:
    DWORD session_;
};

// The processes that the Restart Manager lists for a session's files; std::nullopt when it fails.
// The list may grow between two calls, so a list that outgrew its room is asked for again, a few
// times at most.
[[nodiscard]] std::optional<std::vector<RM_PROCESS_INFO>> listed_processes(DWORD session) {
    constexpr int ATTEMPTS = 3;
    std::vector<RM_PROCESS_INFO> found(4);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        UINT needed = 0;
        UINT count = static_cast<UINT>(found.size());
        DWORD reboot_reasons = 0;
        const DWORD code = sys().RmGetList(session, &needed, &count, found.data(), &reboot_reasons);
        if (code == ERROR_SUCCESS) {
            found.resize(std::min<std::size_t>(count, found.size()));
            return found;
        }
        if (code != ERROR_MORE_DATA) return std::nullopt;
        found.resize(std::max<std::size_t>(needed, found.size() + 1));
    }
    return std::nullopt;
}

// The programs that hold the file at `path`, as the Restart Manager names them; none where it
// cannot tell (it fails, or lists nobody).
[[nodiscard]] std::vector<FileHolder> holders_of(const std::wstring& path) {
    DWORD handle = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (sys().RmStartSession(&handle, 0, key) != ERROR_SUCCESS) return {};
    const RestartManagerSession session(handle);
    LPCWSTR files[] = {path.c_str()};
    if (sys().RmRegisterResources(session.get(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return {};
    const auto processes = listed_processes(session.get());
    if (!processes) return {};
    std::vector<FileHolder> holders;
    for (const RM_PROCESS_INFO& process : *processes) {
        const std::size_t length = std::wcslen(process.strAppName);  // NUL-terminated within its array
        holders.push_back({.name = from_wide({process.strAppName, length}),
                           .process_id = process.Process.dwProcessId});
    }
    return holders;
}

// --- metadata

struct RawMetadata {
    DWORD attributes = 0;
    DWORD reparse_tag = 0;
    std::uint64_t size = 0;
    FileIdentity identity;  // only where it was read from a handle
};

// A 64-bit figure that Windows hands over in two 32-bit halves (sizes, file indexes).
std::uint64_t join_halves(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// The attributes of the path itself, read from its directory entry: for a file that cannot be
// opened even without access rights (locked, or denied to this user).
[[nodiscard]] std::optional<RawMetadata> metadata_from_listing(const std::wstring& path) {
    WIN32_FIND_DATAW data{};
    const HANDLE search = sys().FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    const Search closing(search);
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return RawMetadata{.attributes = data.dwFileAttributes,
                       .reparse_tag = reparse ? data.dwReserved0 : 0,
                       .size = join_halves(data.nFileSizeHigh, data.nFileSizeLow),
                       .identity = {}};  // a directory entry carries no file index
}

[[nodiscard]] Result<RawMetadata> metadata_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!sys().GetFileInformationByHandle(handle, &info)) return fail(last_os_error());
    RawMetadata metadata{.attributes = info.dwFileAttributes,
                         .reparse_tag = 0,
                         .size = join_halves(info.nFileSizeHigh, info.nFileSizeLow),
                         .identity = {.volume = info.dwVolumeSerialNumber,
                                      .file = join_halves(info.nFileIndexHigh, info.nFileIndexLow)}};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!sys().GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
            return fail(last_os_error());
        if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) metadata.reparse_tag = tag.ReparseTag;
    }
    return metadata;
}

// Metadata of the path, of a final link itself when `follow_links` is false.
[[nodiscard]] Result<RawMetadata> raw_metadata(const std::wstring& path, bool follow_links) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = sys().CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
            const auto listed = metadata_from_listing(path);
            const bool is_link = listed && classify_windows_attributes(listed->attributes, listed->reparse_tag) ==
                                               EntryKind::link;
            // Following links, a link's own entry says nothing about its target.
            if (listed && !(follow_links && is_link)) return *listed;
        }
        return fail(os_error(code));
    }
    const Handle file(handle);
    return metadata_of_handle(file.get());
}

bool is_directory(const std::wstring& path) {
    const auto metadata = raw_metadata(path, true);
    return metadata && (metadata->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// --- reading and writing

// One ReadFile call of at most the largest count it takes, at `offset` (an offset in an
// OVERLAPPED structure reads there on a synchronous handle); 0 at the end of the file.
[[nodiscard]] Result<std::size_t> read_some_at(HANDLE file, std::uint64_t offset, std::span<std::uint8_t> out) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min(out.size(), MAX_IO_CHUNK));
    DWORD got = 0;
    // A range that another program has locked is waited for; this handle itself may always read.
    const DWORD code = retry_while_busy([&] { return outcome(sys().ReadFile(file, out.data(), wanted, &got, &position)); },
                                        [] { return false; });
    if (code == ERROR_HANDLE_EOF) return std::size_t{0};
    if (code != ERROR_SUCCESS) return fail(os_error(code));
    return std::size_t{got};
}

// One WriteFile call, of at most the largest count it takes.
[[nodiscard]] Result<std::size_t> write_some(HANDLE file, ByteView bytes) {
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), MAX_IO_CHUNK));
    DWORD put = 0;
    if (!sys().WriteFile(file, bytes.data(), chunk, &put, nullptr)) return fail(last_os_error());
    return std::size_t{put};
}

// --- directories

// Length of the part of an absolute path that names its root ("C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", "\"): nothing above it can be created. 0 for a
// relative path.
std::size_t root_length(std::wstring_view path) {
    const auto skip_component = [&](std::size_t from) {
        while (from < path.size() && !is_separator(path[from])) ++from;
        return std::min(from + 1, path.size());
    };
    std::size_t start = 0;
    if (is_extended_length(path)) {
        start = 4;
        const std::wstring_view rest = path.substr(4);
        if (rest.size() >= 4 && (rest.substr(0, 3) == L"UNC" || rest.substr(0, 3) == L"unc") && is_separator(rest[3]))
            return skip_component(skip_component(8));
        if (!starts_with_drive(rest)) return skip_component(4);
    } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        return skip_component(skip_component(2));
    }
    if (starts_with_drive(path.substr(start)))
        return start + 2 + (path.size() > start + 2 && is_separator(path[start + 2]) ? 1 : 0);
    return path.size() > start && is_separator(path[start]) ? start + 1 : start;
}

// The directory that holds `path`; empty when that is a root or nothing (a single name).
std::wstring parent_of(std::wstring_view path) {
    const std::size_t root = root_length(path);
    while (path.size() > root && is_separator(path.back())) path.remove_suffix(1);
    while (path.size() > root && !is_separator(path.back())) path.remove_suffix(1);
    while (path.size() > root && is_separator(path.back())) path.remove_suffix(1);
    if (path.size() <= root) return {};
    return std::wstring(path);
}

// CreateDirectoryW that accepts a directory already standing at the path; returns
// ERROR_SUCCESS or the error code.
DWORD make_one_directory(const std::wstring& path) {
    if (sys().CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
    const DWORD code = GetLastError();
    return is_directory(path) ? ERROR_SUCCESS : code;
}

// --- deleting

// POSIX semantics: the name goes at once, even while other handles are open, and a read-only
// file goes too. Returns ERROR_SUCCESS or the code of the call that failed.
DWORD delete_with_posix_semantics(const std::wstring& path) {
    const HANDLE handle =
        sys().CreateFileW(path.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    const Handle file(handle);
    DispositionInfoEx info{.flags = DISPOSITION_FLAG_DELETE | DISPOSITION_FLAG_POSIX_SEMANTICS |
                                    DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    if (!sys().SetFileInformationByHandle(file.get(), FILE_DISPOSITION_INFO_EX_CLASS, &info, sizeof info))
        return GetLastError();
    return ERROR_SUCCESS;
}

// Where the disposition class does not exist (Windows before 1809, FAT and network volumes,
// Wine), a read-only file is deleted by clearing the attribute first. The attribute comes
// back when the second deletion fails too.
bool delete_read_only(const std::wstring& path) {
    const DWORD attributes = sys().GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
    const DWORD writable = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (!sys().SetFileAttributesW(path.c_str(), writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable)) return false;
    if (sys().DeleteFileW(path.c_str())) return true;
    static_cast<void>(sys().SetFileAttributesW(path.c_str(), attributes));
    return false;
}

bool is_unsupported_class_error(DWORD code) {
    return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

// One try at deleting a file: DeleteFileW, and after a denial the delete with POSIX semantics or,
// where that class does not exist, of a read-only file. ERROR_SUCCESS or DeleteFileW's code.
DWORD delete_once(const std::wstring& path) {
    const DWORD code = outcome(sys().DeleteFileW(path.c_str()));
    if (code != ERROR_ACCESS_DENIED) return code;
    const DWORD posix = delete_with_posix_semantics(path);
    if (posix == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (is_unsupported_class_error(posix) && delete_read_only(path)) return ERROR_SUCCESS;
    return code;
}

// Whether a deleted file's name has left its directory. Until its last holder closes it, a file
// deleted without POSIX semantics (before Windows 10 1809, on FAT, ReFS and network volumes) keeps
// its name, and opening it fails with ERROR_ACCESS_DENIED or ERROR_DELETE_PENDING.
bool name_is_gone(const std::wstring& path) {
    if (sys().GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Whether the path's attributes can be read and hold any of `bits`.
bool has_attribute(const std::wstring& path, DWORD bits) {
    const DWORD attributes = sys().GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & bits) != 0;
}

// --- renaming

// The rename that replaces a destination which MoveFileExW could not (one still open elsewhere
// with delete sharing, a read-only one), in one step too. Returns ERROR_SUCCESS or the code of the
// call that failed.
DWORD rename_with_posix_semantics(const std::wstring& from, const std::wstring& to) {
    const std::size_t name_bytes = to.size() * sizeof(WCHAR);
    const std::size_t size = offsetof(RenameInfoEx, file_name) + name_bytes + sizeof(WCHAR);
    if (name_bytes > 0xFFFFFFFFu || size > 0xFFFFFFFFu) return ERROR_FILENAME_EXCED_RANGE;
    const HANDLE handle = sys().CreateFileW(from.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    const Handle file(handle);

    std::vector<std::max_align_t> storage(size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<RenameInfoEx*>(storage.data());
    info->flags = RENAME_FLAG_REPLACE_IF_EXISTS | RENAME_FLAG_POSIX_SEMANTICS | RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE;
    info->root_directory = nullptr;
    info->file_name_length = static_cast<DWORD>(name_bytes);
    std::memcpy(info->file_name, to.c_str(), name_bytes + sizeof(WCHAR));
    if (!sys().SetFileInformationByHandle(file.get(), FILE_RENAME_INFO_EX_CLASS, info, static_cast<DWORD>(size)))
        return GetLastError();
    return ERROR_SUCCESS;
}

// One try at renaming `from` onto `to` in one step, flushed before it returns: MoveFileExW, and
// after a denial the rename with POSIX semantics. ERROR_SUCCESS, ERROR_DIR_NOT_EMPTY when the POSIX
// rename met a directory, or MoveFileExW's code.
DWORD rename_once(const std::wstring& from, const std::wstring& to) {
    const DWORD code = outcome(sys().MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    if (code != ERROR_ACCESS_DENIED) return code;
    const DWORD posix = rename_with_posix_semantics(from, to);
    return posix == ERROR_SUCCESS || posix == ERROR_DIR_NOT_EMPTY ? posix : code;
}

}  // namespace

Win32Calls& win32_calls() { return live_calls; }

const Win32Calls& real_win32_calls() { return REAL_CALLS; }

Result<std::wstring> api_path(const std::string& path) {
    std::wstring wide = to_wide(path);
    if (wide.empty() || is_extended_length(wide) || is_short_absolute(wide)) return wide;
    PELK_ASSIGN_OR_RETURN(const std::wstring absolute, full_path_name(wide));
    const std::wstring_view view = absolute;
    if (is_extended_length(view)) return absolute;
    if (starts_with(view, L"\\\\.\\")) return L"\\\\?\\" + std::wstring(view.substr(4));
    if (starts_with(view, L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(view.substr(2));
    if (view.size() >= 3 && view[1] == L':' && view[2] == L'\\') return L"\\\\?\\" + absolute;
    return absolute;
}

Result<LinkMetadata> link_metadata(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path));
    PELK_ASSIGN_OR_RETURN(const RawMetadata metadata, raw_metadata(wide, false));
    return LinkMetadata{.kind = classify_windows_attributes(metadata.attributes, metadata.reparse_tag),
                        .size = metadata.size};
}

Result<bool> path_exists(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path));
    auto metadata = raw_metadata(wide, true);
    if (metadata) return true;
    if (metadata.error().kind == ErrorKind::not_found) return false;
    return fail(std::move(metadata).error());
}

Result<std::vector<std::string>> list_directory(const std::string& path) {
    const auto refuse = [&](Error error) { return fail(on_path(std::move(error), tree_messages::READ_DIRECTORY, path)); };
    // "*" alone would list the working directory: an empty path names nothing.
    if (path.empty()) return refuse(os_error(ERROR_PATH_NOT_FOUND));
    std::string pattern = path;
    const bool bare_drive = path.size() == 2 && path[1] == ':';
    if (!bare_drive && path.back() != '\\' && path.back() != '/') pattern += '\\';
    pattern += '*';
    const auto wide = api_path(pattern);
    if (!wide) return refuse(wide.error());

    WIN32_FIND_DATAW data{};
    const HANDLE search = sys().FindFirstFileExW(wide->c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    std::vector<std::string> names;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return names;
        return refuse(os_error(code));
    }
    const Search closing(search);
    for (;;) {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(from_wide(name));
        if (!sys().FindNextFileW(closing.get(), &data)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NO_MORE_FILES) return names;
            return fail(on_path(os_error(code), tree_messages::READ_DIRECTORY_ENTRY, path));
        }
    }
}

Result<void> ensure_directories(const std::string& path) {
    if (path.empty()) return {};
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path));
    const DWORD first = make_one_directory(wide);
    if (first == ERROR_SUCCESS) return {};
    if (first != ERROR_PATH_NOT_FOUND && first != ERROR_FILE_NOT_FOUND) return fail(os_error(first));
    // Some ancestor is missing: find every missing one, then create them from the top down.
    std::vector<std::wstring> missing;
    for (std::wstring parent = parent_of(wide); !parent.empty(); parent = parent_of(parent)) {
        auto metadata = raw_metadata(parent, true);
        if (metadata) break;
        if (metadata.error().kind != ErrorKind::not_found) return fail(std::move(metadata).error());
        missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (const DWORD code = make_one_directory(*it); code != ERROR_SUCCESS) return fail(os_error(code));
    if (const DWORD code = make_one_directory(wide); code != ERROR_SUCCESS) return fail(os_error(code));
    return {};
}

Result<void> delete_file(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path));
    BusyWait wait;
    const DWORD code = retry_while_busy(wait, [&] { return delete_once(wide); }, [&] { return is_directory(wide); });
    if (code != ERROR_SUCCESS) return fail(os_error(code));
    // The delete was accepted; a holder with delete sharing keeps the name until it closes.
    while (!name_is_gone(wide))
        if (!wait.pause()) return fail(ErrorKind::held, holders_text(FileInUse{.holders = holders_of(wide)}));
    return {};
}

// Only a sharing or lock violation tells of a holder: a denial (a read-only file, this user's
// rights) is no holder and is not waited for.
std::optional<FileInUse> find_file_in_use(const std::string& path) {
    const auto wide = api_path(path);
    if (!wide) return std::nullopt;
    const DWORD code = retry_while_busy(
        [&] {
            const HANDLE handle =
                sys().CreateFileW(wide->c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle == INVALID_HANDLE_VALUE) return GetLastError();
            static_cast<void>(sys().CloseHandle(handle));
            return DWORD{ERROR_SUCCESS};
        },
        [] { return true; });
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) return std::nullopt;
    return FileInUse{.holders = holders_of(*wide)};
}

Result<void> rename_replacing(const std::string& from, const std::string& to) {
    PELK_ASSIGN_OR_RETURN(const std::wstring wide_from, api_path(from));
    PELK_ASSIGN_OR_RETURN(const std::wstring wide_to, api_path(to));
    // A read-only destination or a directory there is refused at once, every time.
    const DWORD code = retry_while_busy([&] { return rename_once(wide_from, wide_to); }, [&] {
        return has_attribute(wide_to, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
    });
    if (code != ERROR_SUCCESS) return fail(os_error(code));
    return {};
}

// Where the POSIX rename cannot pass over the attribute, a read-only file is replaced only by
// deleting it first, which the caller may choose to do.
bool replace_needs_delete(const Error& refused, const std::string& to) {
    if (refused.os_code != ERROR_ACCESS_DENIED) return false;
    const auto wide_to = api_path(to);
    return wide_to && has_attribute(*wide_to, FILE_ATTRIBUTE_READONLY) &&
           !has_attribute(*wide_to, FILE_ATTRIBUTE_DIRECTORY);
}

Result<std::uint64_t> free_space(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(std::wstring wide, api_path(path));
    // A network path must end in a separator; any directory may.
    if (!wide.empty() && !is_separator(wide.back())) wide += L'\\';
    ULARGE_INTEGER available{};
    if (!sys().GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return fail(last_os_error());
    return std::uint64_t{available.QuadPart};
}

// --- the directory lock

namespace {

// The directory's own final path, the same whatever spelling reached it (letter case, short
// names, a relative path, a mapped drive of the same volume, a junction or a symbolic link).
[[nodiscard]] Result<std::wstring> final_directory_path(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path));
    const HANDLE handle = sys().CreateFileW(wide.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_os_error());
    const Handle directory(handle);
    return filled_text(MAX_PATH, [&](LPWSTR buffer, DWORD size) {
        return sys().GetFinalPathNameByHandleW(directory.get(), buffer, size, 0);
    });
}

// A named mutex per directory, named after a digest of its final path (a mutex name may hold no
// backslash and at most MAX_PATH characters). In the global namespace, so that runs in other
// sessions meet it too. The system abandons a mutex whose owner ended, and the next wait takes it.
[[nodiscard]] std::wstring lock_name(const std::wstring& final_path) {
    const std::string digest = sha256_hex(as_bytes(from_wide(final_path)));
    return L"Global\\pelk-delta-apply-" + to_wide(digest);
}

}  // namespace

Result<std::string> final_path(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(const std::wstring extended, final_directory_path(path));
    const std::wstring_view view = extended;
    std::wstring shorter;
    if (starts_with(view, L"\\\\?\\UNC\\"))
        shorter = L"\\\\" + std::wstring(view.substr(8));
    else if (starts_with(view, L"\\\\?\\"))
        shorter = view.substr(4);
    return from_wide(!shorter.empty() && is_short_absolute(shorter) ? shorter : extended);
}

// Only a mutex that another owner holds, or that this user may not open, is another holder; no
// other failure is told as one.
Result<DirectoryLock> lock_directory(const std::string& path) {
    const auto not_held = [](Error error) {
        if (error.kind == ErrorKind::held) error.kind = ErrorKind::io;
        return fail(std::move(error));
    };
    auto final_path = final_directory_path(path);
    if (!final_path) return not_held(std::move(final_path).error());
    const HANDLE mutex = sys().CreateMutexW(nullptr, FALSE, lock_name(*final_path).c_str());
    if (mutex == nullptr) {
        // A mutex that exists already but that this user may not open belongs to a run of
        // another user, which holds it or is about to.
        Error error = last_os_error();
        if (error.os_code != ERROR_ACCESS_DENIED) return not_held(std::move(error));
        error.kind = ErrorKind::held;
        return fail(std::move(error));
    }
    DirectoryLock lock(reinterpret_cast<std::intptr_t>(mutex));
    switch (sys().WaitForSingleObject(mutex, 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: return lock;
        case WAIT_TIMEOUT: {
            const HANDLE unowned = reinterpret_cast<HANDLE>(std::exchange(lock.handle_, -1));
            static_cast<void>(sys().CloseHandle(unowned));
            return fail(ErrorKind::held, "");
        }
        default: return not_held(last_os_error());
    }
}

// Released on the thread that took it: a mutex belongs to the thread that waited for it.
void DirectoryLock::release() {
    const auto mutex = reinterpret_cast<HANDLE>(handle_);
    if (mutex == INVALID_HANDLE_VALUE) return;
    static_cast<void>(sys().ReleaseMutex(mutex));
    static_cast<void>(sys().CloseHandle(mutex));
    handle_ = -1;
}

Result<void> write_new_file(const std::string& path, ByteView bytes) {
    PELK_ASSIGN_OR_RETURN(NewFile file, create_new_file(path));
    PELK_TRY(file.write(bytes));
    return file.finish();
}

Result<void> remove_empty_directory(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path));
    if (!sys().RemoveDirectoryW(wide.c_str())) return fail(last_os_error());
    return {};
}

// --- files read at an offset and files written in pieces

namespace {

// CreateFileW, waiting for a file that another program holds.
[[nodiscard]] Result<HANDLE> open_waiting(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                                          DWORD flags) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD code = retry_while_busy(
        [&] {
            handle = sys().CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
            return handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        },
        [&] { return is_directory(path); });
    if (code != ERROR_SUCCESS) return fail(os_error(code));
    return handle;
}

}  // namespace

Result<ReadableFile> open_readable(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path));
    PELK_ASSIGN_OR_RETURN(const HANDLE handle, open_waiting(wide, GENERIC_READ, SHARE_ALL, OPEN_EXISTING, 0));
    return ReadableFile(reinterpret_cast<std::intptr_t>(handle));
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, FILE_FLAG_BACKUP_SEMANTICS lets a directory
// be opened so that it is judged like any other object.
Result<ExaminedFile> open_examined(const std::string& path, WriteSharing sharing) {
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path));
    const DWORD share = sharing == WriteSharing::shared ? SHARE_ALL : FILE_SHARE_READ | FILE_SHARE_DELETE;
    PELK_ASSIGN_OR_RETURN(const HANDLE handle, open_waiting(wide, GENERIC_READ, share, OPEN_EXISTING,
                                                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
    ReadableFile file(reinterpret_cast<std::intptr_t>(handle));
    PELK_ASSIGN_OR_RETURN(const RawMetadata metadata, metadata_of_handle(handle));
    return ExaminedFile{
        .file = std::move(file),
        .metadata = {.kind = classify_windows_attributes(metadata.attributes, metadata.reparse_tag),
                     .size = metadata.size},
        .identity = metadata.identity};
}

void ReadableFile::close() {
    const auto handle = reinterpret_cast<HANDLE>(handle_);
    if (handle != INVALID_HANDLE_VALUE) static_cast<void>(sys().CloseHandle(handle));
    handle_ = -1;
}

Result<std::size_t> ReadableFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    const auto file = reinterpret_cast<HANDLE>(handle_);
    return read_all(out, [&](std::size_t done, std::span<std::uint8_t> rest) {
        return read_some_at(file, offset + done, rest);
    });
}

Result<NewFile> create_new_file(const std::string& path) {
    auto wide = api_path(path);
    if (!wide) return fail(on_path(std::move(wide).error(), tree_messages::CREATE, path));
    auto handle = open_waiting(*wide, GENERIC_WRITE, SHARE_ALL, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) return fail(on_path(std::move(handle).error(), tree_messages::CREATE, path));
    return NewFile(path, reinterpret_cast<std::intptr_t>(*handle));
}

void NewFile::close() {
    const auto handle = reinterpret_cast<HANDLE>(handle_);
    if (handle != INVALID_HANDLE_VALUE) static_cast<void>(sys().CloseHandle(handle));
    handle_ = -1;
}

Result<void> NewFile::write(ByteView bytes) {
    const auto handle = reinterpret_cast<HANDLE>(handle_);
    if (auto written = write_all(bytes, [&](ByteView rest) { return write_some(handle, rest); }); !written)
        return fail(on_path(std::move(written).error(), tree_messages::WRITE, path_));
    return {};
}

Result<void> NewFile::finish() {
    const DWORD code = sys().FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) ? ERROR_SUCCESS : GetLastError();
    close();
    if (code != ERROR_SUCCESS) return fail(on_path(os_error(code), tree_messages::WRITE, path_));
    return {};
}

Result<void> NewFile::remove() {
    close();
    PELK_ASSIGN_OR_RETURN(const std::wstring wide, api_path(path_));
    if (!sys().DeleteFileW(wide.c_str())) return fail(last_os_error());
    return {};
}

}  // namespace pelk::fs

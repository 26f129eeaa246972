// The file-system layer: the only place that calls the operating system for files.
// One interface, two implementations (fs_posix.cpp, fs_win32.cpp); the build picks one and
// callers never know which. Paths cross this interface as UTF-8 text (on Windows they are
// converted to UTF-16 in one place). A call fails with the error of the system call that failed
// (common/os_error.h): its kind, its code and the system's text, unworded, for the caller, which
// knows what the path is to it, to word with the operation and the path. Only the calls that say
// so word their message themselves, where every caller would word it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace pelk::fs {

// What a directory entry is, judged from its own metadata, never from a link's target.
// Windows: a reparse point whose tag has the name-surrogate bit is a link (symbolic links,
// junctions); otherwise the directory attribute decides. POSIX: from lstat's file type.
enum class EntryKind { link, directory, regular, special };

struct LinkMetadata {
    EntryKind kind = EntryKind::regular;
    std::uint64_t size = 0;
};

inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY_BIT = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT_BIT = 0x400;
inline constexpr std::uint32_t REPARSE_TAG_NAME_SURROGATE_BIT = 0x20000000;

// The Windows classification, kept platform-neutral so that it is tested everywhere.
EntryKind classify_windows_attributes(std::uint32_t attributes, std::uint32_t reparse_tag);

// The path's own kind and size; a final link is described, not followed.
[[nodiscard]] Result<LinkMetadata> link_metadata(const std::string& path);

// Whether something stands at the path, links followed: true when its metadata can be read,
// false when the system says nothing is there (kind not_found: the path, or a directory on the
// way, is missing or is a file). Any other failure (a denied access, a failed disk) is the error
// it is: nobody can tell what stands there.
[[nodiscard]] Result<bool> path_exists(const std::string& path);

// The names in a directory, without "." and "..", in the order the system returns them. Words its
// message: "read directory {path}: {os error}" when the listing cannot be opened, "read directory
// entry {path}: {os error}" when reading its entries fails.
[[nodiscard]] Result<std::vector<std::string>> list_directory(const std::string& path);

// Creates the directory and every missing ancestor; an existing directory is accepted and an
// empty path succeeds at once.
[[nodiscard]] Result<void> ensure_directories(const std::string& path);

// Removes an empty directory. Fails with the system's error (a directory that is not empty among
// others).
[[nodiscard]] Result<void> remove_empty_directory(const std::string& path);

// A program that holds a file open: its name as the system gives it (empty when it gives none)
// and its process id.
struct FileHolder {
    std::string name;
    std::uint32_t process_id = 0;
    friend bool operator==(const FileHolder&, const FileHolder&) = default;
};

// Another program holds a file, so that it cannot be changed now. `holders` are the programs the
// system names (Windows asks the Restart Manager); none where it cannot tell.
struct FileInUse {
    std::vector<FileHolder> holders;
};

// The holders as the in-use message names them (tree_messages::IN_USE): each "{name} (process
// {id})", or "process {id}" for one without a name, joined by ", "; "another program" where none
// is known.
[[nodiscard]] std::string holders_text(const FileInUse& in_use);

// `held`, a file that another program holds with its holders as detail (holders_text), worded for
// the installed file at `path`: "installed file is in use by {holders}: {path}".
[[nodiscard]] Error in_use(Error held, std::string_view path);

// Whether another program holds the file at `path` so that it cannot be replaced, patched or
// deleted now, asked without changing the file. Windows: the file is opened for writing, sharing
// everything and without truncating, and closed at once; a running program's image, or a file
// another program opened without write sharing, refuses with a sharing or lock violation, which is
// waited for as an open is (BUSY_WAIT_MS), then its holders are asked for. Any other answer (the
// file is absent, read-only or denied to this user) is no holder: the operation that changes the
// file meets it and words it. POSIX: a file in use is replaced or deleted all the same, so there is
// nothing to ask and no system call is made. std::nullopt when no program holds the file.
[[nodiscard]] std::optional<FileInUse> find_file_in_use(const std::string& path);

// Removes one file; a read-only file is removed too. Returns once the name is gone from its
// directory. On Windows a file held by another program for a moment is waited for (see
// BUSY_WAIT_MS), and so is a name that stays after the delete until its holder closes it. Fails
// with the system's error, or, where the system accepted the delete but the name stays because
// another program holds the file open with delete sharing (it goes when that program closes the
// file), with kind held, no code, and the holders the system names as detail (holders_text).
[[nodiscard]] Result<void> delete_file(const std::string& path);

// Whether a failed delete_file was accepted but left the name in place (see there), as opposed to
// a delete the system refused.
[[nodiscard]] inline bool name_stays(const Error& error) {
    return error.kind == ErrorKind::held && error.os_code == 0;
}

// The bytes the caller may still write on the volume that holds `path` (a directory).
[[nodiscard]] Result<std::uint64_t> free_space(const std::string& path);

// The one path of what `path` names, every link on the way and at its end followed (POSIX realpath;
// Windows the final path of an open handle, without the "\\?\" prefix where the path is short
// enough to go without).
[[nodiscard]] Result<std::string> final_path(const std::string& path);

// A lock on a directory that only one process at a time can hold, which the system lets go of
// when its holder ends, however it ends, and which leaves no file anywhere. It guards nothing by
// itself: it only keeps out a second holder. Released when the object goes.
class DirectoryLock {
public:
    DirectoryLock(DirectoryLock&& other) noexcept;
    DirectoryLock& operator=(DirectoryLock&& other) noexcept;
    ~DirectoryLock();

private:
    friend Result<DirectoryLock> lock_directory(const std::string& path);
    explicit DirectoryLock(std::intptr_t handle) : handle_(handle) {}
    void release();
    std::intptr_t handle_;  // a descriptor or a HANDLE; -1 for none on both
};

// Takes the lock of the directory at `path` without waiting for it. Two spellings of one
// directory name one lock. Fails with kind held when another holder has it (on Windows also when
// the lock belongs to another user's run, which this user may not even open), and otherwise with
// the error of the call that failed, which is then never of kind held.
[[nodiscard]] Result<DirectoryLock> lock_directory(const std::string& path);

// Renames `from` onto `to`, replacing a file that stands at `to` in one step: at no moment is
// there no file at `to`. On Windows a file held by another program for a moment is waited for.
// After a failure the destination stands as it was.
[[nodiscard]] Result<void> rename_replacing(const std::string& from, const std::string& to);

// Whether a rename onto `to` that failed with `refused` was refused because the system does not
// replace this destination in one step, so that deleting it first may make way: a read-only file
// where the attribute cannot be passed over (Windows before 10 1809, FAT, ReFS and network
// volumes). Never on POSIX, whose rename replaces any file; no system call is made there.
[[nodiscard]] bool replace_needs_delete(const Error& refused, const std::string& to);

// How long, in all, the Windows layer waits for a file that another program holds (a virus
// scanner or the search indexer opens each new file for a moment) before an open, read, rename
// or delete gives up with the error its first attempt met. POSIX has no such holds.
inline constexpr std::uint32_t BUSY_WAIT_MS = 10000;

// Creates a new file (never opens an existing one, never follows a link standing at the
// path), writes all of `bytes`, flushes it to disk and closes it; the handle is closed after
// a failure too, and a partly written file is left in place. Words its message: "create {path}:
// {os error}" when the file cannot be created, "write {path}: {os error or "failed to write whole
// buffer"}" when writing or flushing fails.
[[nodiscard]] Result<void> write_new_file(const std::string& path, ByteView bytes);

// Whether others may write a file while this process reads it. Windows enforces it: a file
// opened with writers kept out cannot be opened for writing until it is closed, and is not opened
// while a writer holds it. POSIX has no such sharing modes; there it changes nothing.
enum class WriteSharing { shared, denied };

struct ExaminedFile;

// A file opened for reading at any offset, closed when the object goes. Reads at an offset do
// not move any shared position, so a file can be hashed and then read where a patch asks.
class ReadableFile {
public:
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ~ReadableFile();

    // Fills `out` with the bytes from `offset` on and returns how many it filled: fewer only at
    // the end of the file.
    [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out);

private:
    friend Result<ReadableFile> open_readable(const std::string& path);
    friend Result<ExaminedFile> open_examined(const std::string& path, WriteSharing sharing);
    explicit ReadableFile(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_;  // a descriptor or a HANDLE; -1 for none on both
};

// Opens an existing file for reading, sharing it for reading, writing and deleting as every open
// of the layer does.
[[nodiscard]] Result<ReadableFile> open_readable(const std::string& path);

// Which file an open handle reads, among all files of the machine while that file exists: the
// volume (POSIX device number, Windows volume serial number) and the file on it (POSIX inode,
// Windows file index). A file put at a path in place of another has another identity; one that
// was written in place keeps its own.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file opened for reading, and what its open handle says it is.
struct ExaminedFile {
    ReadableFile file;
    LinkMetadata metadata;
    FileIdentity identity;
};

// Opens the path itself for reading: a final link is never followed (POSIX fails with ELOOP,
// Windows opens the link itself), a FIFO is opened without waiting for a writer, and a directory
// is opened as well, so that the caller judges the very object it would read. The kind, size and
// identity come from the handle.
[[nodiscard]] Result<ExaminedFile> open_examined(const std::string& path, WriteSharing sharing);

// A file that this object created new, written in as many calls as its content arrives in and
// flushed to disk once at the end. What the object created is all it ever removes.
class NewFile {
public:
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    // Closes the file if it is still open; the file itself stays.
    ~NewFile();

    // Writes all of `bytes` after what was written before. Words its message: "write {path}: {os
    // error or "failed to write whole buffer"}".
    [[nodiscard]] Result<void> write(ByteView bytes);

    // Flushes the file to disk and closes it; the file is closed after a failure too. Words its
    // message: "write {path}: {os error}".
    [[nodiscard]] Result<void> finish();

    // Closes the file if it is open and deletes it. After a failure the file may still stand.
    [[nodiscard]] Result<void> remove();

private:
    friend Result<NewFile> create_new_file(const std::string& path);
    NewFile(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    void close();
    std::string path_;
    std::intptr_t handle_;  // as in ReadableFile
};

// Creates a new file as write_new_file does (never an existing one, never through a link) and
// keeps it open for writing. Words its message: "create {path}: {os error}".
[[nodiscard]] Result<NewFile> create_new_file(const std::string& path);

}  // namespace pelk::fs

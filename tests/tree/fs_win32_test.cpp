#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/under_wine.h"
#include "common/utf16.h"
#include "common/windows_error.h"
#include "temp_tree.h"
#include "tree/fs.h"
#include "tree/fs_win32_calls.h"

namespace pelk::fs {
namespace {

using pelk::testing::TempTree;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string os_error(DWORD code) { return "(os error " + std::to_string(code) + ")"; }

std::wstring wide(std::string_view utf8) {
    const std::u16string text = generalized_utf8_to_utf16(utf8);
    return {text.begin(), text.end()};
}

std::string narrow(std::wstring_view text) {
    return utf16_to_generalized_utf8({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

std::wstring current_directory() {
    std::wstring buffer(GetCurrentDirectoryW(0, nullptr), L'\0');
    buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
    return buffer;
}

// Runs a test with some of the layer's Windows calls replaced; the real table comes back after.
// A held file is waited for through the table's Sleep, which these tests never let sleep.
class Win32FaultTest : public ::testing::Test {
protected:
    void SetUp() override { win32_calls().Sleep = [](DWORD) {}; }
    void TearDown() override { win32_calls() = real_win32_calls(); }
    TempTree tree;
};

// --- path conversion

TEST(ApiPath, KeepsShortAbsoluteAndExtendedPathsAndPrefixesEveryOther) {
    const std::string long_name(300, 'n');
    const std::wstring cwd = current_directory();
    ASSERT_GE(cwd.size(), 3u);
    ASSERT_EQ(cwd[1], L':');
    struct Case {
        std::string path;
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {"C:\\base\\sub/x.dll", L"C:\\base\\sub/x.dll"},
        {"C:/x", L"C:/x"},
        {"C:", L"C:"},
        {"\\\\server\\share\\x", L"\\\\server\\share\\x"},
        {"//server/share/x", L"//server/share/x"},
        {"\\\\?\\C:\\x/y", L"\\\\?\\C:\\x/y"},
        {"\\??\\C:\\x", L"\\??\\C:\\x"},
        {"\\\\?\\C:\\" + long_name, L"\\\\?\\C:\\" + wide(long_name)},
        {"", L""},
        // Long absolute paths get the prefix, normalized; network paths the UNC form.
        {"C:\\" + long_name, L"\\\\?\\C:\\" + wide(long_name)},
        {"C:/a/../" + long_name, L"\\\\?\\C:\\" + wide(long_name)},
        {"\\\\server\\share\\" + long_name, L"\\\\?\\UNC\\server\\share\\" + wide(long_name)},
        // Relative and drive-relative paths are made absolute, however short.
        {"rel\\x", L"\\\\?\\" + cwd + (cwd.back() == L'\\' ? L"" : L"\\") + L"rel\\x"},
        {"\\top", L"\\\\?\\" + cwd.substr(0, 2) + L"\\top"},
        // Text outside ASCII and a lone surrogate kept in its generalized UTF-8 form.
        {"C:\\\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80", L"C:\\\u00e9\U0001F600" + std::wstring(1, wchar_t(0xD800))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto converted = api_path(c.path);
        ASSERT_TRUE(converted.has_value()) << converted.error().message;
        EXPECT_EQ(narrow(*converted), narrow(c.expected));
    }
}

TEST(ApiPath, TheLimitIs247Units) {
    const std::string at_limit = "C:\\" + std::string(243, 'x');  // 246 units: kept
    EXPECT_EQ(narrow(*api_path(at_limit)), at_limit);
    const std::string over = at_limit + "x";  // 247 units: prefixed
    EXPECT_EQ(narrow(*api_path(over)), "\\\\?\\" + over);
}

// --- operations on real files

TEST(Win32FileSystem, PathsBeyondTheClassicLimitWork) {
    TempTree tree;
    std::string deep = tree.root();
    for (int i = 0; i < 12; ++i) deep += "\\" + std::string(30, static_cast<char>('a' + i));
    ASSERT_GT(deep.size(), 400u);
    ASSERT_TRUE(ensure_directories(deep).has_value());
    const std::string file = deep + "\\f\xC3\xBC.bin";
    ASSERT_TRUE(write_new_file(file, as_bytes("long")).has_value());
    {
        auto opened = open_examined(file, WriteSharing::shared);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        std::string read_back(4, '\0');
        EXPECT_EQ(*opened->file.read_at(0, std::span(reinterpret_cast<std::uint8_t*>(read_back.data()), 4)), 4u);
        EXPECT_EQ(read_back, "long");
    }
    const auto metadata = link_metadata(file);
    ASSERT_TRUE(metadata.has_value()) << metadata.error().message;
    EXPECT_EQ(metadata->kind, EntryKind::regular);
    EXPECT_EQ(metadata->size, 4u);
    EXPECT_EQ(*list_directory(deep), std::vector<std::string>{"f\xC3\xBC.bin"});
    ASSERT_TRUE(rename_replacing(file, deep + "\\g").has_value());
    ASSERT_TRUE(delete_file(deep + "\\g").has_value());
    EXPECT_TRUE(list_directory(deep)->empty());
}

// A file opened with writers kept out cannot be opened for writing while it is read, nor opened so
// while another program writes it; opened shared it can. Either way it can still be read and
// deleted, as the other opens of the layer allow. A directory is opened and described too.
// The writer that holds the file for the whole test is waited for through Sleep, which does not sleep.
TEST_F(Win32FaultTest, AnExaminedFileKeepsWritersOutOnlyWhenAskedTo) {
    const std::string file = tree.write("bundle.bin", "12345");
    const auto open_for = [&](DWORD access) {
        return CreateFileW(wide(file).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    };
    {
        const auto denied = open_examined(file, WriteSharing::denied);
        ASSERT_TRUE(denied.has_value()) << denied.error().message;
        EXPECT_EQ(denied->metadata.kind, EntryKind::regular);
        EXPECT_EQ(denied->metadata.size, 5u);
        EXPECT_EQ(open_for(GENERIC_WRITE), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        const HANDLE reader = open_for(GENERIC_READ);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        CloseHandle(reader);
    }
    {
        const auto shared = open_examined(file, WriteSharing::shared);
        ASSERT_TRUE(shared.has_value()) << shared.error().message;
        const HANDLE writer = open_for(GENERIC_WRITE);
        EXPECT_NE(writer, INVALID_HANDLE_VALUE);
        CloseHandle(writer);
    }
    const HANDLE writer = open_for(GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_THAT(open_examined(file, WriteSharing::denied).error().message, EndsWith(os_error(ERROR_SHARING_VIOLATION)));
    EXPECT_TRUE(open_examined(file, WriteSharing::shared).has_value());
    CloseHandle(writer);
    const auto directory = open_examined(tree.make_directory("dir"), WriteSharing::denied);
    ASSERT_TRUE(directory.has_value()) << directory.error().message;
    EXPECT_EQ(directory->metadata.kind, EntryKind::directory);
}

TEST(Win32FileSystem, MetadataDescribesTheEntryAndMissingPathsAreNotFound) {
    TempTree tree;
    const std::string file = tree.write("file.bin", "12345");
    const std::string directory = tree.make_directory("dir");
    EXPECT_EQ(link_metadata(file)->kind, EntryKind::regular);
    EXPECT_EQ(link_metadata(file)->size, 5u);
    EXPECT_EQ(link_metadata(directory)->kind, EntryKind::directory);
    EXPECT_EQ(path_exists(file), Result<bool>(true));
    EXPECT_EQ(path_exists(directory), Result<bool>(true));
    EXPECT_EQ(path_exists(tree.path("missing")), Result<bool>(false));
    EXPECT_EQ(path_exists(tree.path("missing/x")), Result<bool>(false));
    EXPECT_EQ(path_exists(tree.path("file.bin/x")), Result<bool>(false));
    EXPECT_THAT(link_metadata(tree.path("missing")).error().message, EndsWith(os_error(ERROR_FILE_NOT_FOUND)));
    EXPECT_THAT(link_metadata(tree.path("missing/x")).error().message, EndsWith(os_error(ERROR_PATH_NOT_FOUND)));
}

TEST(Win32FileSystem, ListingSkipsDotEntriesAndKeepsNamesAsTheyAre) {
    TempTree tree;
    for (const char* name : {"a", ".config", "\xC3\xA9t\xC3\xA9", "sub/x"}) tree.write(name);
    auto names = *list_directory(tree.root());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".config", "a", "sub", "\xC3\xA9t\xC3\xA9"}));
    auto with_separator = *list_directory(tree.root() + "\\");
    std::sort(with_separator.begin(), with_separator.end());
    EXPECT_EQ(with_separator, names);

    const auto missing = list_directory(tree.path("missing"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_THAT(missing.error().message, StartsWith("read directory " + tree.path("missing") + ": "));
    EXPECT_THAT(missing.error().message, EndsWith(os_error(ERROR_PATH_NOT_FOUND)));
    const auto empty = list_directory("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_THAT(empty.error().message, StartsWith("read directory : "));
    EXPECT_THAT(empty.error().message, EndsWith(os_error(ERROR_PATH_NOT_FOUND)));
}

TEST(Win32FileSystem, NewFileRefusesAnythingAtThePathAndLeavesItUntouched) {
    TempTree tree;
    const std::string file = tree.write("taken", "old");
    const auto refused = write_new_file(file, as_bytes("new"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error().message, StartsWith("create " + file + ": "));
    EXPECT_THAT(refused.error().message, EndsWith(os_error(ERROR_FILE_EXISTS)));
    EXPECT_EQ(tree.read("taken"), "old");
    EXPECT_THAT(write_new_file(tree.make_directory("dir"), {}).error().message, StartsWith("create "));

    ASSERT_TRUE(write_new_file(tree.path("empty"), {}).has_value());
    EXPECT_EQ(link_metadata(tree.path("empty"))->size, 0u);
}

TEST(Win32FileSystem, EnsureDirectoriesMakesMissingAncestorsAndAcceptsExistingOnes) {
    TempTree tree;
    EXPECT_TRUE(ensure_directories("").has_value());
    ASSERT_TRUE(ensure_directories(tree.path("a/b/c")).has_value());
    EXPECT_EQ(link_metadata(tree.path("a/b/c"))->kind, EntryKind::directory);
    EXPECT_TRUE(ensure_directories(tree.path("a/b")).has_value());
    EXPECT_TRUE(ensure_directories(tree.root() + "\\a\\b\\").has_value());
    tree.write("file");
    EXPECT_THAT(ensure_directories(tree.path("file")).error().message, EndsWith(os_error(ERROR_ALREADY_EXISTS)));
    EXPECT_THAT(ensure_directories(tree.path("file/sub")).error().message, HasSubstr("(os error "));
}

TEST(Win32FileSystem, DeleteRemovesAReadOnlyFileButNotADirectory) {
    TempTree tree;
    const std::string file = tree.write("read-only.dll", "x");
    ASSERT_TRUE(SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto deleted = delete_file(file);
    ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
    EXPECT_FALSE(tree.exists("read-only.dll"));

    const std::string directory = tree.make_directory("dir");
    EXPECT_THAT(delete_file(directory).error().message, EndsWith(os_error(ERROR_ACCESS_DENIED)));
    EXPECT_THAT(delete_file(tree.path("missing")).error().message, EndsWith(os_error(ERROR_FILE_NOT_FOUND)));
    EXPECT_EQ(link_metadata(directory)->kind, EntryKind::directory);
}

TEST(Win32FileSystem, RenameReplacesTheDestination) {
    TempTree tree;
    const std::string from = tree.write("app.pelk-delta-0.tmp", "new");
    const std::string to = tree.write("app.dll", "old");
    ASSERT_TRUE(rename_replacing(from, to).has_value());
    EXPECT_EQ(tree.read("app.dll"), "new");
    EXPECT_FALSE(tree.exists("app.pelk-delta-0.tmp"));
    EXPECT_THAT(rename_replacing(from, to).error().message, EndsWith(os_error(ERROR_FILE_NOT_FOUND)));
}

// Symbolic links need a privilege on Windows, and Wine shows a link as its target or a plain
// file; where one can be made and is seen as such, it must be reported as a link.
TEST(Win32FileSystem, SymbolicLinksAreLinksAndNotFollowed) {
    if (pelk::testing::running_under_wine()) GTEST_SKIP() << "Wine does not show links as reparse points";
    TempTree tree;
    const std::string target = tree.write("target", "12345");
    std::error_code error;
    std::filesystem::create_symlink(pelk::testing::utf8_path(target), pelk::testing::utf8_path(tree.path("link")), error);
    if (error) GTEST_SKIP() << "cannot create a symbolic link here: " << error.message();
    const auto metadata = link_metadata(tree.path("link"));
    ASSERT_TRUE(metadata.has_value()) << metadata.error().message;
    EXPECT_EQ(metadata->kind, EntryKind::link);
    EXPECT_EQ(path_exists(tree.path("link")), Result<bool>(true));
}

// --- branches that only failures reach

// Reports a reparse point with the given tag for every file opened.
DWORD g_reparse_tag = 0;

// The identity is the volume serial number and the file index that the open handle gives.
TEST_F(Win32FaultTest, AnExaminedFilesIdentityComesFromItsHandle) {
    const std::string file = tree.write("file", "abc");
    win32_calls().GetFileInformationByHandle = [](HANDLE handle, LPBY_HANDLE_FILE_INFORMATION out) -> BOOL {
        if (!real_win32_calls().GetFileInformationByHandle(handle, out)) return FALSE;
        out->dwVolumeSerialNumber = 0x89ABCDEF;
        out->nFileIndexHigh = 1;
        out->nFileIndexLow = 2;
        return TRUE;
    };
    const auto opened = open_examined(file, WriteSharing::shared);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    EXPECT_EQ(opened->identity, (FileIdentity{.volume = 0x89ABCDEF, .file = 0x100000002}));
}

TEST_F(Win32FaultTest, ReparsePointsAreLinksOnlyWithTheNameSurrogateBit) {
    const std::string file = tree.write("file", "abc");
    win32_calls().GetFileInformationByHandle = [](HANDLE handle, LPBY_HANDLE_FILE_INFORMATION out) -> BOOL {
        if (!real_win32_calls().GetFileInformationByHandle(handle, out)) return FALSE;
        out->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return TRUE;
    };
    win32_calls().GetFileInformationByHandleEx = [](HANDLE, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID out,
                                                    DWORD size) -> BOOL {
        EXPECT_EQ(info_class, FileAttributeTagInfo);
        EXPECT_EQ(size, sizeof(FILE_ATTRIBUTE_TAG_INFO));
        auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(out);
        tag->FileAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
        tag->ReparseTag = g_reparse_tag;
        return TRUE;
    };
    const struct {
        DWORD tag;
        EntryKind kind;
    } cases[] = {
        {0xA000000C, EntryKind::link},     // symbolic link
        {0xA0000003, EntryKind::link},     // mount point (junction)
        {0x80000013, EntryKind::regular},  // deduplicated file
        {0x9000001A, EntryKind::regular},  // cloud placeholder
    };
    for (const auto& c : cases) {
        g_reparse_tag = c.tag;
        const auto metadata = link_metadata(file);
        ASSERT_TRUE(metadata.has_value()) << metadata.error().message;
        EXPECT_EQ(metadata->kind, c.kind) << std::hex << c.tag;
        EXPECT_EQ(metadata->size, 3u);
    }
}

TEST_F(Win32FaultTest, MetadataOfALockedFileComesFromItsDirectoryEntry) {
    const std::string file = tree.write("locked", "1234567");
    win32_calls().CreateFileW = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) -> HANDLE {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    };
    const auto metadata = link_metadata(file);
    ASSERT_TRUE(metadata.has_value()) << metadata.error().message;
    EXPECT_EQ(metadata->kind, EntryKind::regular);
    EXPECT_EQ(metadata->size, 7u);
    EXPECT_EQ(path_exists(file), Result<bool>(true));
    // Without a directory entry either, the open's error stands: nobody can tell what is there.
    EXPECT_THAT(link_metadata(tree.path("missing")).error().message, EndsWith(os_error(ERROR_SHARING_VIOLATION)));
    EXPECT_EQ(path_exists(tree.path("missing")).error().kind, ErrorKind::held);
}

// Only the system's "nothing there" is absence; any other failure is the error it is.
DWORD g_open_code = ERROR_SUCCESS;

TEST_F(Win32FaultTest, PathExistsTellsNothingThereFromWhatCannotBeTold) {
    const std::string file = tree.write("file.bin", "x");
    win32_calls().CreateFileW = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) -> HANDLE {
        SetLastError(g_open_code);
        return INVALID_HANDLE_VALUE;
    };
    const struct {
        DWORD code;
        std::optional<ErrorKind> kind;  // none: absent
    } cases[] = {{ERROR_FILE_NOT_FOUND, std::nullopt},
                 {ERROR_PATH_NOT_FOUND, std::nullopt},
                 {ERROR_WRITE_FAULT, ErrorKind::io},
                 {ERROR_DISK_FULL, ErrorKind::no_space}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        g_open_code = c.code;
        const auto exists = path_exists(file);
        if (!c.kind) {
            EXPECT_EQ(exists, Result<bool>(false));
            continue;
        }
        ASSERT_FALSE(exists.has_value());
        EXPECT_EQ(exists.error().kind, *c.kind);
        EXPECT_EQ(exists.error().os_code, c.code);
        EXPECT_EQ(exists.error().message, windows_error_text(c.code));
    }
}

TEST_F(Win32FaultTest, WriteThatMakesNoProgressOrFlushThatFailsIsAWriteError) {
    win32_calls().WriteFile = [](HANDLE, LPCVOID, DWORD, LPDWORD put, LPOVERLAPPED) -> BOOL {
        *put = 0;
        return TRUE;
    };
    const std::string stalled = tree.path("stalled");
    EXPECT_EQ(write_new_file(stalled, as_bytes("abc")).error().message, "write " + stalled + ": failed to write whole buffer");
    EXPECT_TRUE(tree.exists("stalled"));  // a partly written file stays

    win32_calls() = real_win32_calls();
    win32_calls().FlushFileBuffers = [](HANDLE) -> BOOL {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    };
    const std::string unflushed = tree.path("unflushed");
    const auto refused = write_new_file(unflushed, as_bytes("abc"));
    EXPECT_THAT(refused.error().message, StartsWith("write " + unflushed + ": "));
    EXPECT_THAT(refused.error().message, EndsWith(os_error(ERROR_DISK_FULL)));
    EXPECT_EQ(tree.read("unflushed"), "abc");
}

TEST_F(Win32FaultTest, FilesWrittenInPiecesAndReadAtAnOffsetGoThroughTheTable) {
    // Each ReadFile is told where to read; the shared file position plays no part.
    static std::vector<std::uint64_t> offsets;
    offsets.clear();
    win32_calls().ReadFile = [](HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED at) -> BOOL {
        offsets.push_back((std::uint64_t{at->OffsetHigh} << 32) | at->Offset);
        return real_win32_calls().ReadFile(file, buffer, std::min<DWORD>(count, 4), got, at);
    };
    auto created = create_new_file(tree.path("pieces"));
    ASSERT_TRUE(created) << created.error().message;
    ASSERT_TRUE(created->write(as_bytes("0123456789")));
    ASSERT_TRUE(created->write(as_bytes("abcdef")));
    ASSERT_TRUE(created->finish());
    auto file = open_readable(tree.path("pieces"));
    ASSERT_TRUE(file) << file.error().message;
    Bytes piece(10);
    EXPECT_EQ(file->read_at(8, piece), Result<std::size_t>(8));
    EXPECT_EQ(as_text(ByteView(piece).first(8)), "89abcdef");
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{8, 12, 16}));

    // A write that fails halfway leaves the file to remove, and remove takes it away.
    win32_calls() = real_win32_calls();
    win32_calls().WriteFile = [](HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) -> BOOL {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    };
    auto doomed = create_new_file(tree.path("doomed"));
    ASSERT_TRUE(doomed);
    EXPECT_THAT(doomed->write(as_bytes("abc")).error().message, EndsWith(os_error(ERROR_DISK_FULL)));
    ASSERT_TRUE(doomed->remove());
    EXPECT_FALSE(tree.exists("doomed"));

    tree.make_directory("empty");
    tree.write("full/file", "x");
    EXPECT_TRUE(remove_empty_directory(tree.path("empty")));
    EXPECT_FALSE(tree.exists("empty"));
    EXPECT_THAT(remove_empty_directory(tree.path("full")).error().message, EndsWith(os_error(ERROR_DIR_NOT_EMPTY)));
}

TEST_F(Win32FaultTest, FailureWhileReadingEntriesIsTold) {
    tree.write("a");
    tree.write("b");
    win32_calls().FindNextFileW = [](HANDLE, LPWIN32_FIND_DATAW) -> BOOL {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    };
    const auto listing = list_directory(tree.root());
    ASSERT_FALSE(listing.has_value());
    EXPECT_THAT(listing.error().message, StartsWith("read directory entry " + tree.root() + ": "));
    EXPECT_THAT(listing.error().message, EndsWith(os_error(ERROR_NOT_ENOUGH_MEMORY)));
}

// What SetFileInformationByHandle was given, and what it answers.
struct InformationCall {
    FILE_INFO_BY_HANDLE_CLASS info_class{};
    std::vector<unsigned char> bytes;
    DWORD answer = ERROR_SUCCESS;
};
InformationCall g_information;

void answer_information(DWORD answer) {
    g_information = InformationCall{};
    g_information.answer = answer;
}

BOOL WINAPI record_information(HANDLE, FILE_INFO_BY_HANDLE_CLASS info_class, LPVOID info, DWORD size) {
    g_information.info_class = info_class;
    const auto* bytes = static_cast<const unsigned char*>(info);
    g_information.bytes.assign(bytes, bytes + size);
    if (g_information.answer == ERROR_SUCCESS) return TRUE;
    SetLastError(g_information.answer);
    return FALSE;
}

BOOL WINAPI move_denied(LPCWSTR, LPCWSTR, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(Win32FaultTest, DeniedRenameRetriesWithPosixSemanticsAndReportsTheDenial) {
    const std::string from = tree.write("app.pelk-delta-3.tmp", "new");
    const std::string to = tree.write("app.dll", "old");
    win32_calls().MoveFileExW = move_denied;
    win32_calls().SetFileInformationByHandle = record_information;

    answer_information(ERROR_SUCCESS);
    ASSERT_TRUE(rename_replacing(from, to).has_value());
    EXPECT_EQ(g_information.info_class, 22);  // FileRenameInfoEx
    const std::wstring destination = *api_path(to);
    const std::size_t name_offset = 20;  // Flags, RootDirectory (8-aligned), FileNameLength
    ASSERT_EQ(g_information.bytes.size(), name_offset + destination.size() * 2 + 2);
    DWORD flags = 0, name_length = 0;
    HANDLE root = INVALID_HANDLE_VALUE;
    std::memcpy(&flags, g_information.bytes.data(), 4);
    std::memcpy(&root, g_information.bytes.data() + 8, 8);
    std::memcpy(&name_length, g_information.bytes.data() + 16, 4);
    EXPECT_EQ(flags, 0x43u);  // replace if exists, POSIX semantics, ignore the read-only attribute
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(name_length, destination.size() * 2);
    std::wstring name(destination.size() + 1, L'?');
    std::memcpy(name.data(), g_information.bytes.data() + name_offset, name.size() * 2);
    EXPECT_EQ(name, destination + L'\0');

    // Any refusal of the retry but ERROR_DIR_NOT_EMPTY leaves the first denial standing.
    answer_information(ERROR_INVALID_PARAMETER);
    EXPECT_THAT(rename_replacing(from, to).error().message, EndsWith(os_error(ERROR_ACCESS_DENIED)));
    answer_information(ERROR_DIR_NOT_EMPTY);
    EXPECT_THAT(rename_replacing(from, to).error().message, EndsWith(os_error(ERROR_DIR_NOT_EMPTY)));
    // The source cannot be opened: the denial stands.
    EXPECT_THAT(rename_replacing(tree.path("missing"), to).error().message, EndsWith(os_error(ERROR_ACCESS_DENIED)));
}

TEST_F(Win32FaultTest, DeniedDeleteUsesThePosixDispositionOrClearsReadOnlyWhereItIsMissing) {
    const std::string file = tree.write("locked.dll", "x");
    win32_calls().SetFileInformationByHandle = record_information;
    win32_calls().DeleteFileW = [](LPCWSTR path) -> BOOL {
        // Denied while read-only, as Windows does; the real call otherwise.
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return real_win32_calls().DeleteFileW(path);
    };
    ASSERT_TRUE(SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_READONLY));

    // The recorder deletes nothing, so the name stays: it reads as a file another program holds.
    answer_information(ERROR_SUCCESS);
    const auto recorded = delete_file(file);
    ASSERT_FALSE(recorded.has_value());
    EXPECT_TRUE(name_stays(recorded.error()));
    EXPECT_EQ(g_information.info_class, 21);  // FileDispositionInfoEx
    ASSERT_EQ(g_information.bytes.size(), 4u);
    DWORD flags = 0;
    std::memcpy(&flags, g_information.bytes.data(), 4);
    EXPECT_EQ(flags, 0x13u);  // delete, POSIX semantics, ignore the read-only attribute
    EXPECT_TRUE(tree.exists("locked.dll"));

    // The class is missing (older Windows, FAT, network volumes, Wine): read-only is cleared.
    for (const DWORD unsupported : {ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION}) {
        const std::string victim = tree.write("victim-" + std::to_string(unsupported), "x");
        ASSERT_TRUE(SetFileAttributesW(wide(victim).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        answer_information(unsupported);
        ASSERT_TRUE(delete_file(victim).has_value()) << unsupported;
        EXPECT_FALSE(tree.exists("victim-" + std::to_string(unsupported)));
    }

    // Any other refusal of the disposition leaves DeleteFileW's denial standing, file intact.
    answer_information(ERROR_SHARING_VIOLATION);
    EXPECT_THAT(delete_file(file).error().message, EndsWith(os_error(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(GetFileAttributesW(wide(file).c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);  // so the fixture can remove it
}

TEST_F(Win32FaultTest, FailedSecondDeleteRestoresTheReadOnlyAttribute) {
    const std::string file = tree.write("stuck.dll", "x");
    ASSERT_TRUE(SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    win32_calls().DeleteFileW = [](LPCWSTR) -> BOOL {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    win32_calls().SetFileInformationByHandle = record_information;
    answer_information(ERROR_INVALID_PARAMETER);
    EXPECT_THAT(delete_file(file).error().message, EndsWith(os_error(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(GetFileAttributesW(wide(file).c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
              DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
    SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);  // so the fixture can remove it
}

// --- files busy for a moment

// How the scripted step of an operation answers, attempt by attempt: `codes` first, then
// `then` for ever, where ERROR_SUCCESS hands the attempt to the real call.
struct BusyScript {
    std::vector<DWORD> codes;
    DWORD then;
};

// What the operation did: its attempts at the step, and the waits between them, recorded and
// never slept.
struct BusyRecord {
    BusyScript script;
    std::size_t attempts = 0;
    std::vector<DWORD> waits;
};
BusyRecord g_busy;

// ERROR_SUCCESS when this attempt goes to the real call; the code to fail with otherwise.
DWORD next_scripted_code() {
    const std::size_t attempt = g_busy.attempts++;
    return attempt < g_busy.script.codes.size() ? g_busy.script.codes[attempt] : g_busy.script.then;
}

BOOL WINAPI scripted_delete(LPCWSTR path) {
    if (const DWORD code = next_scripted_code(); code != ERROR_SUCCESS) {
        SetLastError(code);
        return FALSE;
    }
    return real_win32_calls().DeleteFileW(path);
}

BOOL WINAPI scripted_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (const DWORD code = next_scripted_code(); code != ERROR_SUCCESS) {
        SetLastError(code);
        return FALSE;
    }
    return real_win32_calls().MoveFileExW(from, to, flags);
}

// Only the open of a new file is scripted; every other open is the real one.
HANDLE WINAPI scripted_create_new(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE template_file) {
    if (disposition == CREATE_NEW) {
        if (const DWORD code = next_scripted_code(); code != ERROR_SUCCESS) {
            SetLastError(code);
            return INVALID_HANDLE_VALUE;
        }
    }
    return real_win32_calls().CreateFileW(path, access, share, security, disposition, flags, template_file);
}

// Only an open for reading is scripted.
HANDLE WINAPI scripted_open_read(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE template_file) {
    if (access == GENERIC_READ) {
        if (const DWORD code = next_scripted_code(); code != ERROR_SUCCESS) {
            SetLastError(code);
            return INVALID_HANDLE_VALUE;
        }
    }
    return real_win32_calls().CreateFileW(path, access, share, security, disposition, flags, template_file);
}

BOOL WINAPI scripted_read(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped) {
    if (const DWORD code = next_scripted_code(); code != ERROR_SUCCESS) {
        SetLastError(code);
        return FALSE;
    }
    return real_win32_calls().ReadFile(handle, buffer, count, got, overlapped);
}

VOID WINAPI record_wait(DWORD milliseconds) { g_busy.waits.push_back(milliseconds); }


// The content an open or a read got, for the operations that only read.
std::string g_read;

Result<void> read_whole(const std::string& path) {
    PELK_ASSIGN_OR_RETURN(ReadableFile file, open_readable(path));
    std::string content(3, '\0');  // as much as the file holds: one read fills it
    PELK_ASSIGN_OR_RETURN(const std::size_t got,
                          file.read_at(0, {reinterpret_cast<std::uint8_t*>(content.data()), content.size()}));
    g_read = content.substr(0, got);
    return {};
}

// One of the operations that wait for a busy file, on a tree where it can succeed.
struct BusyOperation {
    std::string name;
    void (*script)(Win32Calls&);                   // puts the scripted step into the table
    Result<void> (*run)(const TempTree&);          // prepares the tree and runs the operation once
    bool (*done)(const TempTree&);                 // the operation's effect is on disk
    std::string (*error)(const TempTree&, DWORD);  // its message for a step that failed with the code
    std::optional<int> fallback_class;             // the information class its denial falls back to
};

std::vector<BusyOperation> busy_operations() {
    return {
        {"delete", [](Win32Calls& calls) { calls.DeleteFileW = scripted_delete; },
         [](const TempTree& t) { return delete_file(t.write("app.dll", "old")); },
         [](const TempTree& t) { return !t.exists("app.dll"); },
         [](const TempTree&, DWORD code) { return windows_error_text(code); }, 21},
        {"rename", [](Win32Calls& calls) { calls.MoveFileExW = scripted_move; },
         [](const TempTree& t) {
             return rename_replacing(t.write("app.pelk-delta-1.tmp", "new"), t.write("app.dll", "old"));
         },
         [](const TempTree& t) { return t.read("app.dll") == "new" && !t.exists("app.pelk-delta-1.tmp"); },
         [](const TempTree&, DWORD code) { return windows_error_text(code); }, 22},
        {"new file", [](Win32Calls& calls) { calls.CreateFileW = scripted_create_new; },
         [](const TempTree& t) { return write_new_file(t.path("app.dll"), as_bytes("new")); },
         [](const TempTree& t) { return t.read("app.dll") == "new"; },
         [](const TempTree& t, DWORD code) { return "create " + t.path("app.dll") + ": " + windows_error_text(code); },
         std::nullopt},
        {"open for reading", [](Win32Calls& calls) { calls.CreateFileW = scripted_open_read; },
         [](const TempTree& t) { return read_whole(t.write("app.dll", "old")); },
         [](const TempTree&) { return g_read == "old"; },
         [](const TempTree&, DWORD code) { return windows_error_text(code); }, std::nullopt},
        {"read", [](Win32Calls& calls) { calls.ReadFile = scripted_read; },
         [](const TempTree& t) { return read_whole(t.write("app.dll", "old")); },
         [](const TempTree&) { return g_read == "old"; },
         [](const TempTree&, DWORD code) { return windows_error_text(code); }, std::nullopt},
    };
}

// Runs each operation on a fresh tree with its step scripted and the waits recorded.
class BusyFileTest : public Win32FaultTest {
protected:
    template <typename Check>
    void for_each_operation(const BusyScript& script, Check check) {
        for (const BusyOperation& operation : busy_operations()) {
            SCOPED_TRACE(operation.name);
            const TempTree fresh;
            win32_calls() = real_win32_calls();
            // A denial's fallback finds the POSIX classes missing, as on a FAT volume: it fails.
            answer_information(ERROR_NOT_SUPPORTED);
            win32_calls().SetFileInformationByHandle = record_information;
            win32_calls().Sleep = record_wait;
            operation.script(win32_calls());
            g_busy = BusyRecord{};
            g_busy.script = script;
            g_read.clear();
            const Result<void> result = operation.run(fresh);
            check(operation, fresh, result);
        }
    }
};

TEST_F(BusyFileTest, ABusyStepIsTriedAgainUntilItSucceeds) {
    for_each_operation({{ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION}, ERROR_SUCCESS},
                       [](const BusyOperation& operation, const TempTree& fresh, const Result<void>& result) {
                           ASSERT_TRUE(result.has_value()) << result.error().message;
                           EXPECT_TRUE(operation.done(fresh));
                           EXPECT_EQ(g_busy.attempts, 4u);
                           EXPECT_EQ(g_busy.waits.size(), 3u);
                       });
}

// A file busy for good: the operation gives up after BUSY_WAIT_MS of growing waits and reports
// the first attempt's error, whichever of the busy codes came later.
TEST_F(BusyFileTest, AStepBusyThroughoutGivesUpWithTheFirstError) {
    const std::vector<BusyScript> scripts = {
        {{ERROR_SHARING_VIOLATION}, ERROR_LOCK_VIOLATION},
        {{ERROR_LOCK_VIOLATION}, ERROR_SHARING_VIOLATION},
        {{ERROR_ACCESS_DENIED}, ERROR_SHARING_VIOLATION},
    };
    for (const BusyScript& script : scripts) {
        const DWORD first = script.codes.front();
        SCOPED_TRACE(first);
        for_each_operation(script, [&](const BusyOperation& operation, const TempTree& fresh,
                                       const Result<void>& result) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, operation.error(fresh, first));
            EXPECT_FALSE(operation.done(fresh));
            DWORD total = 0;
            for (const DWORD wait : g_busy.waits) total += wait;
            EXPECT_EQ(total, BUSY_WAIT_MS);
            ASSERT_FALSE(g_busy.waits.empty());
            EXPECT_LE(g_busy.waits.front(), 50u);  // a scanner's moment is short: the first try comes soon
            EXPECT_TRUE(std::is_sorted(g_busy.waits.begin(), g_busy.waits.end() - 1));  // the last one is what is left
            EXPECT_LE(g_busy.attempts, 60u);
            EXPECT_EQ(g_busy.attempts, g_busy.waits.size() + 1);
        });
    }
}

// Only a busy file is waited for; any other error is the answer at once, and an error that
// follows a busy attempt ends the waiting with that error.
TEST_F(BusyFileTest, OtherErrorsAreNotTriedAgain) {
    const struct {
        BusyScript script;
        DWORD reported;
        std::size_t attempts;
    } cases[] = {
        {{{}, ERROR_WRITE_FAULT}, ERROR_WRITE_FAULT, 1},
        {{{}, ERROR_FILE_NOT_FOUND}, ERROR_FILE_NOT_FOUND, 1},
        {{{ERROR_SHARING_VIOLATION}, ERROR_FILE_NOT_FOUND}, ERROR_FILE_NOT_FOUND, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        for_each_operation(c.script, [&](const BusyOperation& operation, const TempTree& fresh,
                                         const Result<void>& result) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, operation.error(fresh, c.reported));
            EXPECT_FALSE(operation.done(fresh));
            EXPECT_EQ(g_busy.attempts, c.attempts);
            EXPECT_EQ(g_busy.waits.size(), c.attempts - 1);
        });
    }
}

// Each attempt takes the fallbacks: a denial that follows a busy attempt still takes the
// POSIX-semantics path of the delete and of the rename (the new file has none), and is waited
// for as long as the fallback fails too.
TEST_F(BusyFileTest, ADenialAfterABusyAttemptTakesTheFallback) {
    for_each_operation({{ERROR_SHARING_VIOLATION}, ERROR_ACCESS_DENIED},
                       [](const BusyOperation& operation, const TempTree& fresh, const Result<void>& result) {
                           ASSERT_FALSE(result.has_value());
                           EXPECT_EQ(result.error().message, operation.error(fresh, ERROR_SHARING_VIOLATION));
                           EXPECT_GT(g_busy.attempts, 2u);
                           if (operation.fallback_class) {
                               EXPECT_EQ(g_information.info_class, *operation.fallback_class);
                           } else {
                               EXPECT_TRUE(g_information.bytes.empty());
                           }
                       });
}

// Where the layer can tell that a denial is for good, it answers at once: a directory where a
// file was meant, and a read-only destination that the rename cannot pass over, which the caller
// may delete first.
TEST_F(Win32FaultTest, ADenialForGoodIsNotWaitedFor) {
    static std::size_t waits = 0;
    waits = 0;
    win32_calls().Sleep = [](DWORD) { ++waits; };
    const std::string directory = tree.make_directory("dir");
    EXPECT_THAT(delete_file(directory).error().message, EndsWith(os_error(ERROR_ACCESS_DENIED)));
    EXPECT_THAT(open_readable(directory).error().message, EndsWith(os_error(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(waits, 0u);

    // Denied while read-only, as Windows does, and no POSIX rename to pass over it (FAT, Wine).
    win32_calls().MoveFileExW = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
        const DWORD attributes = GetFileAttributesW(to);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return real_win32_calls().MoveFileExW(from, to, flags);
    };
    win32_calls().SetFileInformationByHandle = record_information;
    answer_information(ERROR_NOT_SUPPORTED);
    const std::string from = tree.write("app.pelk-delta-1.tmp", "new");
    const std::string to = tree.write("app.dll", "old");
    ASSERT_TRUE(SetFileAttributesW(wide(to).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto renamed = rename_replacing(from, to);
    ASSERT_FALSE(renamed.has_value());
    EXPECT_TRUE(replace_needs_delete(renamed.error(), to));
    EXPECT_THAT(renamed.error().message, EndsWith(os_error(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(waits, 0u);
    EXPECT_EQ(tree.read("app.dll"), "old");
    SetFileAttributesW(wide(to).c_str(), FILE_ATTRIBUTE_NORMAL);  // so the fixture can remove it

    // A held destination is no refusal: the caller must not delete it to make way.
    win32_calls().MoveFileExW = move_denied;
    const auto held = rename_replacing(from, to);
    ASSERT_FALSE(held.has_value());
    EXPECT_FALSE(replace_needs_delete(held.error(), to));
    EXPECT_GT(waits, 0u);
}

// A delete the system accepts while another program holds the file with delete sharing leaves
// the name until that program closes it: the delete returns once the name is gone, or reports
// the file as in use once the wait is spent.
std::size_t g_listed_checks = 0;  // how many more checks find the name still listed

TEST_F(Win32FaultTest, ADeletedNameThatStaysIsWaitedForThenReportedInUse) {
    win32_calls().GetFileAttributesW = [](LPCWSTR path) -> DWORD {
        if (g_listed_checks == 0) return real_win32_calls().GetFileAttributesW(path);
        --g_listed_checks;
        SetLastError(ERROR_ACCESS_DENIED);  // what a delete-pending file answers
        return INVALID_FILE_ATTRIBUTES;
    };
    win32_calls().Sleep = record_wait;
    const struct {
        std::size_t listed_checks;
        bool in_use;
    } cases[] = {{3, false}, {1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed_checks);
        g_busy = BusyRecord{};
        g_listed_checks = c.listed_checks;
        const std::string file = tree.write("data.bin", "old");
        const auto deleted = delete_file(file);
        DWORD total = 0;
        for (const DWORD wait : g_busy.waits) total += wait;
        if (c.in_use) {
            ASSERT_FALSE(deleted.has_value());
            EXPECT_TRUE(name_stays(deleted.error()));
            EXPECT_EQ(in_use(deleted.error(), "data.bin").message, "installed file is in use by another program: data.bin");
            EXPECT_EQ(total, BUSY_WAIT_MS);
        } else {
            EXPECT_TRUE(deleted.has_value());
            EXPECT_EQ(g_busy.waits.size(), c.listed_checks);
        }
    }
    g_listed_checks = 0;
}

// --- files that another program holds

// What the Restart Manager stand-in answers, and what it was asked.
struct RestartManagerScript {
    DWORD start = ERROR_SUCCESS;
    DWORD list = ERROR_SUCCESS;
    std::vector<FileHolder> holders;
    std::vector<std::wstring> registered;
    std::size_t list_calls = 0;
    bool ended = false;
};
RestartManagerScript g_restart_manager;

constexpr DWORD SCRIPTED_SESSION = 17;

void script_restart_manager(Win32Calls& calls) {
    calls.RmStartSession = [](DWORD* session, DWORD, WCHAR key[]) -> DWORD {
        *session = SCRIPTED_SESSION;
        key[0] = L'\0';
        return g_restart_manager.start;
    };
    calls.RmRegisterResources = [](DWORD session, UINT file_count, LPCWSTR files[], UINT, RM_UNIQUE_PROCESS[], UINT,
                                   LPCWSTR[]) -> DWORD {
        EXPECT_EQ(session, SCRIPTED_SESSION);
        for (UINT i = 0; i < file_count; ++i) g_restart_manager.registered.emplace_back(files[i]);
        return ERROR_SUCCESS;
    };
    // Like the real call: a list larger than the room it is given fills nothing and says how much it needs.
    calls.RmGetList = [](DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO affected[], LPDWORD reasons) -> DWORD {
        ++g_restart_manager.list_calls;
        *reasons = 0;
        if (g_restart_manager.list != ERROR_SUCCESS) return g_restart_manager.list;
        const auto& holders = g_restart_manager.holders;
        *needed = static_cast<UINT>(holders.size());
        if (*count < holders.size()) return ERROR_MORE_DATA;
        *count = static_cast<UINT>(holders.size());
        for (std::size_t i = 0; i < holders.size(); ++i) {
            affected[i] = RM_PROCESS_INFO{};
            affected[i].Process.dwProcessId = holders[i].process_id;
            const std::wstring name = wide(holders[i].name);
            std::copy(name.begin(), name.end(), affected[i].strAppName);
        }
        return ERROR_SUCCESS;
    };
    calls.RmEndSession = [](DWORD session) -> DWORD {
        EXPECT_EQ(session, SCRIPTED_SESSION);
        g_restart_manager.ended = true;
        return ERROR_SUCCESS;
    };
}

// The file held in this process without write sharing, as a program holds a file it reads; the
// hold ends at the wait numbered `let_go_at` when that is given.
struct HoldScript {
    HANDLE held = INVALID_HANDLE_VALUE;
    std::optional<std::size_t> let_go_at;
};
HoldScript g_hold;

VOID WINAPI wait_and_maybe_let_go(DWORD milliseconds) {
    record_wait(milliseconds);
    if (g_hold.let_go_at && g_busy.waits.size() == *g_hold.let_go_at && g_hold.held != INVALID_HANDLE_VALUE) {
        CloseHandle(g_hold.held);
        g_hold.held = INVALID_HANDLE_VALUE;
    }
}

TEST_F(Win32FaultTest, AHeldFileIsFoundInUseAndNamedWithItsHolders) {
    const FileHolder pelk{"Pelk.exe", 4312};
    std::vector<FileHolder> five;
    for (std::uint32_t id = 1; id <= 5; ++id) five.push_back({"Holder", id});
    const struct Case {
        const char* name;
        bool held;
        std::optional<std::size_t> let_go_at;
        bool read_only;
        DWORD start;
        DWORD list;
        std::vector<FileHolder> holders;
        std::optional<std::string> holders_text;  // std::nullopt: not in use
        std::size_t waits;
    } cases[] = {
        {"free", false, {}, false, ERROR_SUCCESS, ERROR_SUCCESS, {pelk}, std::nullopt, 0},
        // A denial is no holder: the commit deals with a read-only file itself.
        {"read-only", false, {}, true, ERROR_SUCCESS, ERROR_SUCCESS, {pelk}, std::nullopt, 0},
        {"let go after three waits", true, 3, false, ERROR_SUCCESS, ERROR_SUCCESS, {pelk}, std::nullopt, 3},
        {"held, one holder named", true, {}, false, ERROR_SUCCESS, ERROR_SUCCESS, {pelk}, "Pelk.exe (process 4312)", 0},
        {"held, more holders than the first room", true, {}, false, ERROR_SUCCESS, ERROR_SUCCESS, five,
         "Holder (process 1), Holder (process 2), Holder (process 3), Holder (process 4), Holder (process 5)", 0},
        {"held, nobody listed", true, {}, false, ERROR_SUCCESS, ERROR_SUCCESS, {}, "another program", 0},
        {"held, no session", true, {}, false, ERROR_ACCESS_DENIED, ERROR_SUCCESS, {pelk}, "another program", 0},
        {"held, no list", true, {}, false, ERROR_SUCCESS, ERROR_ACCESS_DENIED, {pelk}, "another program", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32_calls() = real_win32_calls();
        script_restart_manager(win32_calls());
        win32_calls().Sleep = wait_and_maybe_let_go;
        g_busy = BusyRecord{};
        g_restart_manager = RestartManagerScript{};
        g_restart_manager.start = c.start;
        g_restart_manager.list = c.list;
        g_restart_manager.holders = c.holders;
        const std::string file = tree.write(std::string("app-") + std::to_string(&c - cases) + ".dll", "old");
        if (c.read_only) {
            ASSERT_TRUE(SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_READONLY));
        }
        g_hold = HoldScript{.held = c.held ? CreateFileW(wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                         OPEN_EXISTING, 0, nullptr)
                                           : INVALID_HANDLE_VALUE,
                            .let_go_at = c.let_go_at};
        if (c.held) {
            ASSERT_NE(g_hold.held, INVALID_HANDLE_VALUE);
        }

        const auto in_use = find_file_in_use(file);

        const bool held_for_good = c.held && !c.let_go_at;
        if (g_hold.held != INVALID_HANDLE_VALUE) CloseHandle(g_hold.held);
        if (c.read_only) SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);  // so the fixture can remove it
        if (!c.holders_text) {
            EXPECT_FALSE(in_use.has_value());
            EXPECT_EQ(g_busy.waits.size(), c.waits);
        } else {
            ASSERT_TRUE(in_use.has_value());
            EXPECT_EQ(fs::in_use(make_error(ErrorKind::held, holders_text(*in_use)), file).message,
                      "installed file is in use by " + *c.holders_text + ": " + file);
            DWORD total = 0;
            for (const DWORD wait : g_busy.waits) total += wait;
            EXPECT_EQ(total, BUSY_WAIT_MS);
            // A session that started is asked about this file alone, and ended.
            const bool session = c.start == ERROR_SUCCESS;
            EXPECT_EQ(g_restart_manager.registered, session ? std::vector<std::wstring>{wide(file)} : std::vector<std::wstring>{});
            EXPECT_EQ(g_restart_manager.ended, session);
        }
        EXPECT_EQ(held_for_good, c.holders_text.has_value());
        // Asked without changing it.
        EXPECT_EQ(tree.read(std::string("app-") + std::to_string(&c - cases) + ".dll"), "old");
    }
}

// A Windows name need not be valid UTF-16. The listing hands such a name over in generalized
// UTF-8, and the path made from it reaches the file API as the same units. (Wine refuses to
// create such names, so the system calls are stood in for.)
std::wstring g_opened_path;

TEST_F(Win32FaultTest, NameWithAnUnpairedSurrogateSurvivesTheRoundTrip) {
    win32_calls().FindFirstFileExW = [](LPCWSTR, FINDEX_INFO_LEVELS, LPVOID out, FINDEX_SEARCH_OPS, LPVOID,
                                        DWORD) -> HANDLE {
        auto* data = static_cast<WIN32_FIND_DATAW*>(out);
        const wchar_t name[] = {L'x', wchar_t(0xD800), L'y', L'\0'};
        std::memcpy(data->cFileName, name, sizeof name);
        return reinterpret_cast<HANDLE>(0x1234);
    };
    win32_calls().FindNextFileW = [](HANDLE, LPWIN32_FIND_DATAW) -> BOOL {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    };
    win32_calls().FindClose = [](HANDLE) -> BOOL { return TRUE; };
    win32_calls().CreateFileW = [](LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) -> HANDLE {
        g_opened_path = path;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    };
    const auto names = list_directory("C:\\tree");
    ASSERT_TRUE(names.has_value());
    ASSERT_EQ(*names, std::vector<std::string>{"x\xED\xA0\x80y"});
    static_cast<void>(link_metadata("C:\\tree\\" + names->front()));
    EXPECT_EQ(g_opened_path, L"C:\\tree\\x" + std::wstring(1, wchar_t(0xD800)) + L"y");
}

}  // namespace
}  // namespace pelk::fs

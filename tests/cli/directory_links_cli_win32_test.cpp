// A product moved to another drive behind a junction: BASE_DIR and BUNDLE_DIR are junctions (mount
// points), each followed once; the update lands in the folder the junction leads to, the junction
// stays a junction, and the lock is the folder's, whichever spelling a second run takes.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "common/format.h"
#include "tree/fs.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

// The fixed part of a mount point's reparse data (REPARSE_DATA_BUFFER of the driver kit, which the
// headers of this build lack). The names follow it: the target's NT path, then its printed form,
// each ended by a null; offsets and lengths count bytes, lengths without the null.
struct MountPointHeader {
    DWORD tag;
    WORD data_length;  // the bytes after the first eight
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
};

// Why a junction could not be made, and the system's code for it.
struct JunctionFailure {
    std::string what;
    DWORD code;
};

// Makes `link`, which does not exist, a junction to the directory at the absolute path `target`.
std::optional<JunctionFailure> make_junction(const stdfs::path& link, const stdfs::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return JunctionFailure{"CreateDirectoryW", GetLastError()};
    const HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        RemoveDirectoryW(link.c_str());
        return JunctionFailure{"CreateFileW", code};
    }
    const std::wstring printed = target.wstring();
    const std::wstring substitute = L"\\??\\" + printed;
    const std::wstring names = substitute + L'\0' + printed + L'\0';
    const auto bytes = [](std::size_t characters) { return static_cast<WORD>(characters * sizeof(wchar_t)); };
    const MountPointHeader header{.tag = IO_REPARSE_TAG_MOUNT_POINT,
                                  .data_length = static_cast<WORD>(sizeof(MountPointHeader) - 8 + bytes(names.size())),
                                  .reserved = 0,
                                  .substitute_offset = 0,
                                  .substitute_length = bytes(substitute.size()),
                                  .print_offset = bytes(substitute.size() + 1),
                                  .print_length = bytes(printed.size())};
    std::vector<char> data(sizeof header + bytes(names.size()));
    std::memcpy(data.data(), &header, sizeof header);
    std::memcpy(data.data() + sizeof header, names.data(), bytes(names.size()));
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                     nullptr, 0, &returned, nullptr);
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (set) return std::nullopt;
    RemoveDirectoryW(link.c_str());
    return JunctionFailure{"DeviceIoControl(FSCTL_SET_REPARSE_POINT)", code};
}

// The reparse tag of `path` itself, not followed; 0 when it is no reparse point.
DWORD reparse_tag(const stdfs::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    FILE_ATTRIBUTE_TAG_INFO info{};
    const BOOL got = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(handle);
    return got && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0;
}

using DirectoryLinksCli = CliTest;

// Wine 8 has no reparse points of its own: it answers FSCTL_SET_REPARSE_POINT with error 50
// (ERROR_NOT_SUPPORTED: the control code is not implemented), CreateSymbolicLinkW there is a stub
// that reports success and makes nothing, and its cmd's "mklink /J" fails. A file system without
// reparse points (FAT) gives the same code. The test skips there, naming the failed call.
TEST_F(DirectoryLinksCli, DirectoryArgumentsThatAreJunctionsAreFollowed) {
    prepare_update({{"a.txt", "a\n"}, {"c.txt", "c\n"}, {"keep/k.txt", "k\n"}},
                   {{"a.txt", "a, changed\n"}, {"b.txt", "b\n"}, {"keep/k.txt", "k\n"}});
    const struct {
        std::string link;
        std::string folder;
    } moved[] = {{"base", "base-1.0"}, {"bundle", "bundle-real"}};
    for (const auto& m : moved) {
        stdfs::rename(root_ / m.link, root_ / m.folder);
        if (const auto failed = make_junction(root_ / m.link, root_ / m.folder)) {
            if (failed->code == ERROR_NOT_SUPPORTED || failed->code == ERROR_INVALID_FUNCTION)
                GTEST_SKIP() << "cannot create a junction here: " << failed->what << " failed with error " << failed->code;
            FAIL() << failed->what << " failed with error " << failed->code;
        }
        ASSERT_EQ(reparse_tag(root_ / m.link), IO_REPARSE_TAG_MOUNT_POINT) << m.link;
    }
    const TreeContents want = read_tree(root_ / "to");
    {
        auto held = fs::lock_directory(path("base-1.0"));
        ASSERT_TRUE(held.has_value()) << held.error().message;
        for (const std::string& spelling : {path("base"), path("base-1.0")}) {
            SCOPED_TRACE(spelling);
            expect_failure(run_tool({"apply", spelling, path("bundle"), "1.0.0", "1.0.1"}),
                           format("installed tree is in use by another apply: {}", spelling));
        }
    }
    apply_ok(path("base"), path("bundle"));
    EXPECT_EQ(reparse_tag(root_ / "base"), IO_REPARSE_TAG_MOUNT_POINT);
    EXPECT_EQ(reparse_tag(root_ / "bundle"), IO_REPARSE_TAG_MOUNT_POINT);
    EXPECT_EQ(tree_difference(read_tree(root_ / "base-1.0"), want), "");
}

}  // namespace
}  // namespace pelk::test

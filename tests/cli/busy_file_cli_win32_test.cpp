// A file of the installed tree that another process holds open without delete sharing, as a
// running application holds its own files. apply waits up to 10 s for it to come free; a file
// that stays held stops the run at its entry with one error line naming it, keeps its old
// content, and the entries after it are not carried out.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/cli_fixture.h"
#include "common/format.h"
#include "common/windows_error.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;

std::runtime_error last_error(const std::string& what) {
    return std::runtime_error(what + " failed with error " + std::to_string(GetLastError()));
}

// The file is open in another process (pelk-hold-file, read sharing only) from the end of the
// constructor on: until the destructor, or for `milliseconds` when that is given.
class HeldFile {
public:
    explicit HeldFile(const stdfs::path& file, std::optional<DWORD> milliseconds = std::nullopt) {
        SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr,
                                    .bInheritHandle = TRUE};
        HANDLE child_input = nullptr, child_output = nullptr;
        if (!CreatePipe(&child_input, &input_, &inherit, 0)) throw last_error("CreatePipe");
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        if (!CreatePipe(&output_, &child_output, &inherit, 0)) throw last_error("CreatePipe");
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_input;
        startup.hStdOutput = child_output;
        startup.hStdError = child_output;
        // The test's paths hold neither quotes nor a trailing backslash: plain quotes suffice.
        const std::wstring program = utf8_path(PELK_HOLD_FILE).wstring();
        std::wstring line = L"\"" + program + L"\" \"" + file.wstring() + L"\"";
        if (milliseconds) line += L" " + std::to_wstring(*milliseconds);
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                            &startup, &process);
        // Only the holder keeps its ends of the pipes, so that the tool started next inherits none.
        CloseHandle(child_input);
        CloseHandle(child_output);
        if (!started) throw last_error("CreateProcessW " PELK_HOLD_FILE);
        process_ = process.hProcess;
        CloseHandle(process.hThread);
        if (const std::string said = first_line(); said != "holding\n") {
            release();
            throw std::runtime_error("pelk-hold-file did not hold " + file.string() + ": " + said);
        }
    }

    ~HeldFile() { release(); }

    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    // Closes the holder's standard input, which ends it; ends it outright if it is still there after 10 s.
    void release() {
        CloseHandle(input_);
        CloseHandle(output_);
        if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
        }
        CloseHandle(process_);
    }

    std::string first_line() {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (line.find('\n') == std::string::npos && ReadFile(output_, &c, 1, &got, nullptr) && got == 1) line += c;
        return line;
    }

    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE process_ = nullptr;
};

// In manifest order: a.txt changes, app.dll changes, data.bin goes, z.txt changes.
TreeContents old_release() {
    return {{"a.txt", "old a\n"}, {"app.dll", "old app\n"}, {"data.bin", "old data\n"}, {"z.txt", "old z\n"}};
}

TreeContents new_release() {
    return {{"a.txt", "new a, longer\n"}, {"app.dll", "new app, longer\n"}, {"z.txt", "new z, longer\n"}};
}

class BusyFileCli : public CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        prepare_update(old_release(), new_release());
    }

    RunResult apply() { return run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"}); }
};

TEST_F(BusyFileCli, AHeldFileStopsTheRunAtItsEntryAndKeepsItsContent) {
    const std::string busy = windows_error_text(ERROR_SHARING_VIOLATION);
    const struct {
        std::string held;
        std::string error;
        TreeContents base_after;
    } cases[] = {
        // The new content was staged beside it, the rename cannot replace the old file (MoveFileExW
        // answers access denied for a destination held without delete sharing), and the staging
        // file goes again: the entry is left as it was.
        {"app.dll",
         format("replace {}: {}", expand("{base}{/}app.dll"), windows_error_text(ERROR_ACCESS_DENIED)),
         {{"a.txt", "new a, longer\n"},
          {"app.dll", "old app\n"},
          {"data.bin", "old data\n"},
          {"z.txt", "old z\n"}}},
        {"data.bin",
         format("delete data.bin: {}", busy),
         {{"a.txt", "new a, longer\n"},
          {"app.dll", "new app, longer\n"},
          {"data.bin", "old data\n"},
          {"z.txt", "old z\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        RunResult run;
        {
            const HeldFile holder(root_ / "base" / c.held);
            run = apply();
        }
        expect_failure(run, c.error);
        EXPECT_EQ(tree_difference(read_tree(root_ / "base"), c.base_after), "");
    }
}

// Held for a moment only, as a virus scanner holds a file it checks: the run waits and succeeds.
TEST_F(BusyFileCli, AFileHeldForAMomentIsReplacedOnceItIsFree) {
    {
        const HeldFile holder(root_ / "base" / "app.dll", 1000);
        apply_ok(path("base"), path("bundle"));
    }
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), new_release()), "");
}

}  // namespace
}  // namespace pelk::test

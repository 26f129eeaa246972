// A file of the installed tree that another process holds: opened without write sharing, as a
// running application holds its own files, the image of a program running from the tree, or a DLL
// of the tree that such a program has loaded. The gate finds it before anything changes, after
// waiting up to 10 s for it to come free, and the run ends with one line naming it and the tree as
// it was; once the holder ends, the same apply succeeds.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// A program of the tests, its arguments, and the first line it writes once it does what the test needs.
struct ProgramRun {
    stdfs::path program;
    std::wstring arguments;
    std::string ready;
};

// The file is open in another process (pelk-hold-file, read sharing only) from the start on: until
// the program ends, or for `milliseconds` when that is given.
ProgramRun holding(const stdfs::path& file, std::optional<DWORD> milliseconds = std::nullopt) {
    std::wstring arguments = L"\"" + file.wstring() + L"\"";
    if (milliseconds) arguments += L" " + std::to_wstring(*milliseconds);
    return {utf8_path(PELK_HOLD_FILE), arguments, "holding\n"};
}

// The copy of pelk-wait-for-end at `program` runs, and the system holds its image.
ProgramRun running(const stdfs::path& program) { return {program, L"", "running\n"}; }

// The copy of pelk-load-library at `program` runs with the DLL at `library` loaded, whose image the
// system then holds as it holds a program's.
ProgramRun loading(const stdfs::path& program, const stdfs::path& library) {
    return {program, L"\"" + library.wstring() + L"\"", "loaded\n"};
}

// The program started with its standard streams on pipes, from the end of the constructor on; it
// runs until release() or the destructor closes its input.
class StartedProgram {
public:
    explicit StartedProgram(const ProgramRun& run) {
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
        std::wstring line = L"\"" + run.program.wstring() + L"\" " + run.arguments;
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(run.program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            nullptr, &startup, &process);
        // Only the program keeps its ends of the pipes, so that the tool started next inherits none.
        CloseHandle(child_input);
        CloseHandle(child_output);
        if (!started) throw last_error("CreateProcessW " + run.program.string());
        process_ = process.hProcess;
        CloseHandle(process.hThread);
        if (const std::string said = first_line(); said != run.ready) {
            release();
            throw std::runtime_error(run.program.string() + " did not start as it should: " + said);
        }
    }

    ~StartedProgram() { release(); }

    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Closes the program's standard input, which ends it; ends it outright if it is still there after 10 s.
    void release() {
        if (process_ == nullptr) return;
        CloseHandle(input_);
        CloseHandle(output_);
        if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
        }
        CloseHandle(process_);
        process_ = nullptr;
    }

private:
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

std::string image_of(const char* built) {
    std::ifstream in(utf8_path(built), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In manifest order: a.txt changes, app.dll (a DLL) changes, app.exe (a program) changes, data.bin
// goes, tray.exe (a program that loads app.dll) stays as it is, z.txt changes.
TreeContents old_release() {
    return {{"a.txt", "old a\n"},
            {"app.dll", image_of(PELK_SAMPLE_LIBRARY)},
            {"app.exe", image_of(PELK_WAIT_FOR_END)},
            {"data.bin", "old data\n"},
            {"tray.exe", image_of(PELK_LOAD_LIBRARY)},
            {"z.txt", "old z\n"}};
}

TreeContents new_release() {
    return {{"a.txt", "new a, longer\n"},
            {"app.dll", image_of(PELK_SAMPLE_LIBRARY) + "new"},
            {"app.exe", image_of(PELK_WAIT_FOR_END) + "new"},
            {"tray.exe", image_of(PELK_LOAD_LIBRARY)},
            {"z.txt", "new z, longer\n"}};
}

class BusyFileCli : public CliTest {
public:
    void SetUp() override {
        CliTest::SetUp();
        prepare_update(old_release(), new_release());
    }

    RunResult apply() { return run_tool({"apply", path("base"), path("bundle"), "1.0.0", "1.0.1"}); }
};

enum class Hold {
    running,  // the file is a program started from the tree
    loaded,   // the file is a DLL that tray.exe, started from the tree, has loaded
    open,     // pelk-hold-file has the file open
};

// Wine's Restart Manager names no holder of any file, a loaded DLL's included, so the line says
// "another program" here; on Windows it names the program (tests/tree/fs_win32_test.cpp has the
// line with a holder's name).
TEST_F(BusyFileCli, AFileHeldForGoodStopsTheGateWithTheTreeUntouched) {
    const struct {
        std::string file;
        Hold hold;
        std::string name;
    } cases[] = {{"app.exe", Hold::running, "a running program"},
                 {"app.dll", Hold::loaded, "a DLL a running program has loaded"},
                 {"app.dll", Hold::open, "a DLL held open"},
                 {"data.bin", Hold::open, "a file to delete held open"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        const stdfs::path base = root_ / "base";
        const stdfs::path file = base / c.file;
        StartedProgram holder(c.hold == Hold::running  ? running(file)
                              : c.hold == Hold::loaded ? loading(base / "tray.exe", file)
                                                       : holding(file));
        expect_failure(apply(), format("installed file is in use by another program: {}", expand("{base}{/}" + c.file)));
        EXPECT_EQ(tree_difference(read_tree(base), old_release()), "");
        holder.release();
        apply_ok(path("base"), path("bundle"));
        EXPECT_EQ(tree_difference(read_tree(base), new_release()), "");
    }
}

// Held for a moment only, as a virus scanner holds a file it checks: the run waits and succeeds.
TEST_F(BusyFileCli, AFileHeldForAMomentIsReplacedOnceItIsFree) {
    {
        const StartedProgram holder(holding(root_ / "base" / "app.dll", 1000));
        apply_ok(path("base"), path("bundle"));
    }
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), new_release()), "");
}

// A read-only file refuses to be opened for writing, but no program holds it: it is replaced.
TEST_F(BusyFileCli, AReadOnlyFileIsNotInUse) {
    const std::wstring file = (root_ / "base" / "app.dll").wstring();
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    apply_ok(path("base"), path("bundle"));
    EXPECT_EQ(tree_difference(read_tree(root_ / "base"), new_release()), "");
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the fixture can remove it
}

}  // namespace
}  // namespace pelk::test

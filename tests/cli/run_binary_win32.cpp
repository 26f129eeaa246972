// Windows side of run_binary: CreateProcessW with the arguments quoted so that the child's
// C-runtime rules give them back unchanged, and two pipes drained by two threads so that a
// child that fills one pipe while the other is read never blocks.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "cli/run_binary.h"
#include "common/utf16.h"

namespace pelk::test {
namespace {

std::wstring to_wide(std::string_view utf8) {
    const std::u16string text = generalized_utf8_to_utf16(utf8);
    return {text.begin(), text.end()};
}

std::runtime_error last_error(const std::string& what) {
    return std::runtime_error(what + " failed with error " + std::to_string(GetLastError()));
}

// One argument as the C runtime's splitter reads it back: quoted when it is empty or holds a
// blank or a quote; inside quotes, backslashes are doubled before a quote and at the end.
std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// The program name knows no escapes: quotes only group.
std::wstring command_line(const std::string& executable, const std::vector<std::string>& args) {
    std::wstring line = L"\"" + to_wide(executable) + L"\"";
    for (const std::string& arg : args) line += L" " + quote_argument(to_wide(arg));
    return line;
}

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }
    HANDLE get() const { return handle_; }
    void reset(HANDLE handle = nullptr) {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

// A pipe whose write end the child inherits.
struct Pipe {
    OwnedHandle read_end;
    OwnedHandle write_end;
};

void make_pipe(Pipe& pipe) {
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw last_error("CreatePipe");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    pipe.read_end.reset(read_end);
    pipe.write_end.reset(write_end);
}

HANDLE open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw last_error("CreateFileW");
    return handle;
}

void drain(HANDLE pipe, std::string& sink) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

}  // namespace

RunResult run_binary(const std::string& executable, const std::vector<std::string>& args, const RunOptions& options) {
    const bool capture_stdout = !options.stdout_file && !options.close_stdout && !options.stdout_reader_gone;
    Pipe out, err;
    if (capture_stdout || options.stdout_reader_gone) make_pipe(out);
    if (options.stdout_reader_gone) out.read_end.reset();
    make_pipe(err);
    const OwnedHandle input(open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    OwnedHandle file_output;
    if (options.stdout_file) file_output.reset(open_inheritable(to_wide(*options.stdout_file), GENERIC_WRITE, OPEN_EXISTING));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = options.stdout_file ? file_output.get() : out.write_end.get();  // null: no stream
    startup.hStdError = err.write_end.get();

    std::wstring line = command_line(executable, args);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(to_wide(executable).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        throw last_error("CreateProcessW " + executable);
    const OwnedHandle process_handle(process.hProcess);
    CloseHandle(process.hThread);
    // Only the child holds the write ends now, so the reads end when it does.
    out.write_end.reset();
    err.write_end.reset();
    file_output.reset();

    RunResult result;
    std::thread out_reader;
    if (capture_stdout) out_reader = std::thread(drain, out.read_end.get(), std::ref(result.out));
    drain(err.read_end.get(), result.err);
    if (out_reader.joinable()) out_reader.join();

    WaitForSingleObject(process_handle.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process_handle.get(), &code)) throw last_error("GetExitCodeProcess");
    result.exit_code = static_cast<int>(code);
    result.how_it_ended = "exit " + std::to_string(code);
    return result;
}

}  // namespace pelk::test

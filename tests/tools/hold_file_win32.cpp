// pelk-hold-file: holds one file open the way a running application holds its own files, for
// the end-to-end tests of what apply does with a file that it cannot delete or replace.
// Built in the Windows build only, as a program of its own beside the test executable.
//
//   pelk-hold-file PATH [MILLISECONDS]
//
// Opens PATH for reading with read sharing only (no write, no delete sharing), then writes
// "holding\n" to standard output. Keeps the file open until standard input ends (the test
// closes its end of the pipe) or, given MILLISECONDS, for that long; then exits with 0. When
// PATH cannot be opened, writes the error code to standard output and exits with 1.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

void write_out(const std::string& text) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

void wait_for_end_of_input() {
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        write_out("usage: pelk-hold-file PATH [MILLISECONDS]\n");
        return 2;
    }
    const HANDLE file =
        CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        write_out("cannot open the file: error " + std::to_string(GetLastError()) + "\n");
        return 1;
    }
    write_out("holding\n");
    if (argc == 3)
        Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    else
        wait_for_end_of_input();
    CloseHandle(file);
    return 0;
}

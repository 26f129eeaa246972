// pelk-load-library: a program that keeps one DLL loaded, for the end-to-end tests of what apply
// does with a DLL of the installed tree that a running program of the product (its tray or
// crash-reporter process) has loaded. A test copies it into the installed tree and starts the
// copy there. Built in the Windows build only.
//
//   pelk-load-library PATH
//
// Loads the DLL at PATH with LoadLibraryW and calls the function pelk_sample_library exports, so
// that the library is known to be the one loaded; then writes "loaded\n" to standard output. Keeps
// the DLL loaded until standard input ends (the test closes its end of the pipe), then frees it and
// exits with 0. When the DLL cannot be loaded or lacks the function, writes the reason to standard
// output and exits with 1.
#include <windows.h>

#include <string>

namespace {

void write_out(const std::string& text) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        write_out("usage: pelk-load-library PATH\n");
        return 2;
    }
    const HMODULE library = LoadLibraryW(argv[1]);
    if (library == nullptr) {
        write_out("cannot load the library: error " + std::to_string(GetLastError()) + "\n");
        return 1;
    }
    using Sample = int (*)();
    const auto sample = reinterpret_cast<Sample>(reinterpret_cast<void*>(GetProcAddress(library, "pelk_sample")));
    if (sample == nullptr || sample() != 42) {
        write_out("the library is not pelk-sample-library\n");
        return 1;
    }
    write_out("loaded\n");
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    FreeLibrary(library);
    return 0;
}

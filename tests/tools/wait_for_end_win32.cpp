// pelk-wait-for-end: a program that only runs, for the end-to-end tests of what apply does with an
// installed program that is running. A test copies it into the installed tree and starts the copy,
// whose image the system then holds. Built in the Windows build only.
//
//   pelk-wait-for-end
//
// Writes "running\n" to standard output, then runs until standard input ends (the test closes its
// end of the pipe) and exits with 0.
#include <windows.h>

int main() {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "running\n", 8, &put, nullptr);
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    return 0;
}

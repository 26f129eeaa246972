// pelk-sample-library: the smallest DLL, a library of the installed tree in the end-to-end tests
// that pelk-load-library keeps loaded. Built in the Windows build only.
//
// Exports one function, pelk_sample, which returns 42: the loader's check that it loaded this DLL.
extern "C" __declspec(dllexport) int pelk_sample() { return 42; }

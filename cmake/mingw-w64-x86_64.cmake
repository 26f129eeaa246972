# Toolchain for the Windows executable: Debian's mingw-w64 for x86_64, the "-posix" thread
# variant (the "-win32" one has no std::thread or std::mutex, which the patch encoder's worker
# pool needs). Linked -static, so the .exe needs no DLL beyond the ones Windows ships
# (KERNEL32, msvcrt). Wine is the emulator through which ctest and gtest_discover_tests run it.
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(PELK_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELK_WINE})

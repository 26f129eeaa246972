# The two libraries that only the Windows build compiles (the native build links the system's),
# statically from the sources of Debian's packages that scripts/fetch-sources.sh unpacks
# (nothing of theirs is kept in the repo); libdivsufsort, which every build compiles, is
# cmake/libdivsufsort.cmake. Defines the targets pelk_bz2 and pelk_sodium.
foreach(dep bzip2 libsodium)
  if(NOT EXISTS "${PELK_THIRD_PARTY_DIR}/${dep}")
    message(FATAL_ERROR "${PELK_THIRD_PARTY_DIR}/${dep} is missing: run scripts/fetch-sources.sh")
  endif()
endforeach()

# --- bzip2: the seven library sources (no command-line tools)
set(PELK_BZ2_DIR "${PELK_THIRD_PARTY_DIR}/bzip2")
add_library(pelk_bz2 STATIC
  ${PELK_BZ2_DIR}/blocksort.c ${PELK_BZ2_DIR}/huffman.c ${PELK_BZ2_DIR}/crctable.c
  ${PELK_BZ2_DIR}/randtable.c ${PELK_BZ2_DIR}/compress.c ${PELK_BZ2_DIR}/decompress.c
  ${PELK_BZ2_DIR}/bzlib.c)
target_include_directories(pelk_bz2 SYSTEM PUBLIC ${PELK_BZ2_DIR})

# --- libsodium, as portable C: every source of the library, built without the configure results
# that enable its assembly and SIMD variants (HAVE_AMD64_ASM, HAVE_*INTRIN_H), so those compile to
# nothing and the reference code serves; sodium_init alone reaches into most of the library. Its
# headers are laid out as an install would: upstream's, and version.h made from its template with
# configure.ac's values (the one generated file).
set(PELK_SODIUM_DIR "${PELK_THIRD_PARTY_DIR}/libsodium")
set(PELK_SODIUM_SRC "${PELK_SODIUM_DIR}/src/libsodium")
file(READ ${PELK_SODIUM_DIR}/configure.ac PELK_SODIUM_CONFIGURE)
string(REGEX MATCH "AC_INIT\\(\\[libsodium\\],\\[([0-9.]+)\\]" _ "${PELK_SODIUM_CONFIGURE}")
set(VERSION ${CMAKE_MATCH_1})
string(REGEX MATCH "SODIUM_LIBRARY_VERSION_MAJOR=([0-9]+)" _ "${PELK_SODIUM_CONFIGURE}")
set(SODIUM_LIBRARY_VERSION_MAJOR ${CMAKE_MATCH_1})
string(REGEX MATCH "SODIUM_LIBRARY_VERSION_MINOR=([0-9]+)" _ "${PELK_SODIUM_CONFIGURE}")
set(SODIUM_LIBRARY_VERSION_MINOR ${CMAKE_MATCH_1})
if(NOT VERSION OR NOT SODIUM_LIBRARY_VERSION_MAJOR OR NOT SODIUM_LIBRARY_VERSION_MINOR)
  message(FATAL_ERROR "cannot read libsodium's version from ${PELK_SODIUM_DIR}/configure.ac")
endif()
set(SODIUM_LIBRARY_MINIMAL_DEF "")
set(PELK_SODIUM_INCLUDE ${CMAKE_BINARY_DIR}/windows-deps/sodium-include)
file(COPY ${PELK_SODIUM_SRC}/include/ DESTINATION ${PELK_SODIUM_INCLUDE} FILES_MATCHING PATTERN "*.h")
configure_file(${PELK_SODIUM_SRC}/include/sodium/version.h.in ${PELK_SODIUM_INCLUDE}/sodium/version.h @ONLY)
file(GLOB_RECURSE PELK_SODIUM_SOURCES ${PELK_SODIUM_SRC}/*.c)
add_library(pelk_sodium STATIC ${PELK_SODIUM_SOURCES})
# The library's sources name its headers without the sodium/ folder, callers with it.
target_include_directories(pelk_sodium SYSTEM PUBLIC ${PELK_SODIUM_INCLUDE} PRIVATE ${PELK_SODIUM_INCLUDE}/sodium)
target_compile_definitions(pelk_sodium PUBLIC SODIUM_STATIC=1 PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1)
# randombytes on Windows is RtlGenRandom (SystemFunction036 of advapi32).
target_link_libraries(pelk_sodium PUBLIC advapi32)

# bzlib.h includes <windows.h> here; keep its min/max macros away from std::min/std::max.
target_compile_definitions(pelk_bz2 INTERFACE NOMINMAX)

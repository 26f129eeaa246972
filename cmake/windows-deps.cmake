# The three libraries of the Windows build, compiled statically from the sources of Debian's
# packages that scripts/fetch-windows-deps.sh unpacks (nothing of theirs is kept in the repo).
# Defines the INTERFACE target pelk_deps, the same name the native build gives the system's.
set(PELK_WINDOWS_DEPS_DIR "${CMAKE_SOURCE_DIR}/third_party" CACHE PATH
    "Where scripts/fetch-windows-deps.sh unpacked bzip2, libdivsufsort and libsodium")
foreach(dep bzip2 libdivsufsort libsodium)
  if(NOT EXISTS "${PELK_WINDOWS_DEPS_DIR}/${dep}")
    message(FATAL_ERROR "${PELK_WINDOWS_DEPS_DIR}/${dep} is missing: run scripts/fetch-windows-deps.sh")
  endif()
endforeach()

# --- bzip2: the seven library sources (no command-line tools)
set(PELK_BZ2_DIR "${PELK_WINDOWS_DEPS_DIR}/bzip2")
add_library(pelk_bz2 STATIC
  ${PELK_BZ2_DIR}/blocksort.c ${PELK_BZ2_DIR}/huffman.c ${PELK_BZ2_DIR}/crctable.c
  ${PELK_BZ2_DIR}/randtable.c ${PELK_BZ2_DIR}/compress.c ${PELK_BZ2_DIR}/decompress.c
  ${PELK_BZ2_DIR}/bzlib.c)
target_include_directories(pelk_bz2 SYSTEM PUBLIC ${PELK_BZ2_DIR})

# --- libdivsufsort, 32-bit index (the variant the native pkg-config entry links): its only
# generated file is divsufsort.h, made from the upstream template with these values.
set(PELK_DSS_DIR "${PELK_WINDOWS_DEPS_DIR}/libdivsufsort")
file(STRINGS ${PELK_DSS_DIR}/VERSION PELK_DSS_VERSION LIMIT_COUNT 1)
set(W64BIT "")
set(INCFILE "#include <inttypes.h>")
set(DIVSUFSORT_EXPORT "")
set(DIVSUFSORT_IMPORT "")
set(SAUCHAR_TYPE uint8_t)
set(SAINT32_TYPE int32_t)
set(SAINT_PRId PRId32)
set(SAINDEX_TYPE int32_t)
set(SAINDEX_PRId PRId32)
configure_file(${PELK_DSS_DIR}/include/divsufsort.h.cmake
               ${CMAKE_BINARY_DIR}/windows-deps/include/divsufsort.h @ONLY)
add_library(pelk_divsufsort STATIC
  ${PELK_DSS_DIR}/lib/divsufsort.c ${PELK_DSS_DIR}/lib/sssort.c
  ${PELK_DSS_DIR}/lib/trsort.c ${PELK_DSS_DIR}/lib/utils.c)
target_include_directories(pelk_divsufsort SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/windows-deps/include
                           PRIVATE ${PELK_DSS_DIR}/include)
target_compile_definitions(pelk_divsufsort PRIVATE HAVE_STRING_H=1 HAVE_STDLIB_H=1
  HAVE_INTTYPES_H=1 HAVE_STDINT_H=1 INLINE=inline PROJECT_VERSION_FULL="${PELK_DSS_VERSION}")
target_compile_options(pelk_divsufsort PRIVATE -Wno-array-bounds)

# --- libsodium, as portable C: every source of the library, built without the configure results
# that enable its assembly and SIMD variants (HAVE_AMD64_ASM, HAVE_*INTRIN_H), so those compile to
# nothing and the reference code serves; sodium_init alone reaches into most of the library. Its
# headers are laid out as an install would: upstream's, and version.h made from its template with
# configure.ac's values (the one generated file).
set(PELK_SODIUM_DIR "${PELK_WINDOWS_DEPS_DIR}/libsodium")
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

add_library(pelk_deps INTERFACE)
target_link_libraries(pelk_deps INTERFACE pelk_bz2 pelk_divsufsort pelk_sodium)
# bzlib.h includes <windows.h> here; keep its min/max macros away from std::min/std::max.
target_compile_definitions(pelk_deps INTERFACE NOMINMAX)

# The two libraries of the Windows build, compiled statically from the sources of Debian's
# packages that scripts/fetch-windows-deps.sh unpacks (nothing of theirs is kept in the repo).
# Defines the INTERFACE target pelk_deps, the same name the native build gives the system's.
set(PELK_WINDOWS_DEPS_DIR "${CMAKE_SOURCE_DIR}/third_party" CACHE PATH
    "Where scripts/fetch-windows-deps.sh unpacked bzip2 and libdivsufsort")
foreach(dep bzip2 libdivsufsort)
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

add_library(pelk_deps INTERFACE)
target_link_libraries(pelk_deps INTERFACE pelk_bz2 pelk_divsufsort)
# bzlib.h includes <windows.h> here; keep its min/max macros away from std::min/std::max.
target_compile_definitions(pelk_deps INTERFACE NOMINMAX)

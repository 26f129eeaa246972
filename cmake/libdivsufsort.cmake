# libdivsufsort, 32-bit index, compiled statically from the source of Debian's package that
# scripts/fetch-sources.sh unpacks into third_party/ (nothing of it is kept in the repo), with
# cmake/libdivsufsort-task-runner.patch applied to a copy in the build directory: that adds
# divsufsort_parallel, whose parallel part runs on tasks of the caller's worker pool instead of
# OpenMP. Debian's files stay as unpacked. Defines the target pelk_divsufsort, for every platform.
set(PELK_DSS_DIR "${PELK_THIRD_PARTY_DIR}/libdivsufsort")
if(NOT EXISTS "${PELK_DSS_DIR}/lib/divsufsort.c")
  message(FATAL_ERROR "${PELK_DSS_DIR} is missing: run scripts/fetch-sources.sh libdivsufsort")
endif()
find_program(PELK_PATCH_PROGRAM patch REQUIRED)
set(PELK_DSS_PATCH "${CMAKE_SOURCE_DIR}/cmake/libdivsufsort-task-runner.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PELK_DSS_PATCH}")

# The files the build reads are copied to a staging folder and patched there at every
# configure; a patched file replaces the build's copy only when its content changed, so a new
# configure rebuilds nothing that stayed the same.
set(PELK_DSS_FILES lib/divsufsort.c lib/sssort.c lib/trsort.c lib/utils.c
                   include/divsufsort_private.h include/divsufsort.h.cmake)
set(PELK_DSS_STAGE "${CMAKE_BINARY_DIR}/libdivsufsort/stage")
set(PELK_DSS_SRC "${CMAKE_BINARY_DIR}/libdivsufsort/src")
file(REMOVE_RECURSE "${PELK_DSS_STAGE}")
foreach(file IN LISTS PELK_DSS_FILES)
  get_filename_component(folder "${file}" DIRECTORY)
  file(COPY "${PELK_DSS_DIR}/${file}" DESTINATION "${PELK_DSS_STAGE}/${folder}")
endforeach()
execute_process(COMMAND "${PELK_PATCH_PROGRAM}" -p1 --forward --batch --quiet -i "${PELK_DSS_PATCH}"
                WORKING_DIRECTORY "${PELK_DSS_STAGE}" RESULT_VARIABLE patch_result
                OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
if(NOT patch_result EQUAL 0)
  message(FATAL_ERROR "cmake/libdivsufsort-task-runner.patch does not apply to ${PELK_DSS_DIR}:\n${patch_output}")
endif()
foreach(file IN LISTS PELK_DSS_FILES)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${PELK_DSS_STAGE}/${file}" "${PELK_DSS_SRC}/${file}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The only generated file is divsufsort.h, made from the upstream template with these values.
file(STRINGS "${PELK_DSS_DIR}/VERSION" PELK_DSS_VERSION LIMIT_COUNT 1)
set(W64BIT "")
set(INCFILE "#include <inttypes.h>")
set(DIVSUFSORT_EXPORT "")
set(DIVSUFSORT_IMPORT "")
set(SAUCHAR_TYPE uint8_t)
set(SAINT32_TYPE int32_t)
set(SAINT_PRId PRId32)
set(SAINDEX_TYPE int32_t)
set(SAINDEX_PRId PRId32)
configure_file("${PELK_DSS_SRC}/include/divsufsort.h.cmake"
               "${CMAKE_BINARY_DIR}/libdivsufsort/include/divsufsort.h" @ONLY)
add_library(pelk_divsufsort STATIC
  "${PELK_DSS_SRC}/lib/divsufsort.c" "${PELK_DSS_SRC}/lib/sssort.c"
  "${PELK_DSS_SRC}/lib/trsort.c" "${PELK_DSS_SRC}/lib/utils.c")
target_include_directories(pelk_divsufsort SYSTEM PUBLIC "${CMAKE_BINARY_DIR}/libdivsufsort/include"
                           PRIVATE "${PELK_DSS_SRC}/include")
target_compile_definitions(pelk_divsufsort PRIVATE HAVE_STRING_H=1 HAVE_STDLIB_H=1
  HAVE_INTTYPES_H=1 HAVE_STDINT_H=1 INLINE=inline PROJECT_VERSION_FULL="${PELK_DSS_VERSION}")
target_compile_options(pelk_divsufsort PRIVATE -Wno-array-bounds)

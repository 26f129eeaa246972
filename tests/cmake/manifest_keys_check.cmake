# Runs the configure-time check of manifest keys on one list, for the tests in tests/CMakeLists.txt:
#   cmake -DKEYS=KEY1,KEY2 -DHEADER=path -P manifest_keys_check.cmake
# Prints "key ids: {ids}" when the list is accepted; fails with the check's message otherwise.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/manifest-keys.cmake)
string(REPLACE "," ";" keys "${KEYS}")
pelk_manifest_keys_header("${keys}" "${HEADER}" ids)
message(STATUS "key ids: ${ids}")

# Tests of the built JNI library as a whole, which every build runs, also one
# that links none of Debian's C++ libraries: its dynamic symbols and the
# JUnit suites on a real JVM. Included from tests/CMakeLists.txt.

# The library's export table holds the eleven JNI functions and nothing else.
add_test(NAME OrvaneABLibrary.ExportsExactlyTheElevenJniFunctions
  COMMAND ${CMAKE_COMMAND}
    -DLIBRARY=$<TARGET_FILE:OrvaneABLibrary>
    -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/exports/expected_exports.txt
    -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP}
    -DFORMAT=$<IF:$<BOOL:${WIN32}>,pe,elf>
    -P ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.cmake)

# A build for an older glibc than the build machine's (ORVANE_GLIBC_BASELINE,
# set by cmake/zig-glibc228.cmake): the library must load on that glibc, so
# it may need no newer symbol version, no C++ runtime of the system and no
# symbol left for whichever library happens to define it.
if(ORVANE_GLIBC_BASELINE)
  add_test(NAME OrvaneABLibrary.NeedsNothingNewerThanGlibc${ORVANE_GLIBC_BASELINE}
    COMMAND ${CMAKE_COMMAND}
      -DLIBRARY=$<TARGET_FILE:OrvaneABLibrary>
      -DGLIBC=${ORVANE_GLIBC_BASELINE}
      -DREADELF=${CMAKE_READELF}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_symbol_versions.cmake)
endif()

# Every shared object the tests of the built library make is named
# orvaneTest.<tag>..., the tag telling this build tree's from any other's.
string(MD5 ORVANE_JNI_TEST_NAME_TAG "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${ORVANE_JNI_TEST_NAME_TAG}" 0 8 ORVANE_JNI_TEST_NAME_TAG)

if(NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(java)
endif()

if(ORVANE_PLATFORM STREQUAL "posix")
  # Runs after every test of the built library: none may leave a shared
  # object behind.
  add_test(NAME jni_shm_objects_left_behind
           COMMAND sh -c "if ls /dev/shm | grep 'orvaneTest[.]${ORVANE_JNI_TEST_NAME_TAG}[.]'; then echo 'objects left in /dev/shm' >&2; exit 1; fi")
  set_tests_properties(jni_shm_objects_left_behind PROPERTIES FIXTURES_CLEANUP orvane_jni_shm)
endif()

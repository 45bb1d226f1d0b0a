# GoogleTest for both builds, and one way to register a GoogleTest executable
# with CTest.
#
# Native builds use Debian's installed GoogleTest and ask each executable for
# its tests. The cross build compiles GoogleTest for Windows from the sources
# Debian ships, and registers tests from a scan of the test sources: listing
# them by running the executable would start Wine at build time, before the
# test fixture has a Wine session up.

include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
  set(ORVANE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
  if(NOT EXISTS "${ORVANE_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${ORVANE_GOOGLETEST_SOURCE_DIR}; install the Debian package "
                        "googletest (it comes with libgtest-dev).")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${ORVANE_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock gmock_main)
    if(TARGET ${library} AND NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
  include("${CMAKE_CURRENT_LIST_DIR}/WineTesting.cmake")
else()
  find_package(GTest REQUIRED)
endif()

# Registers every test of a GoogleTest executable target with CTest.
#
#   orvane_add_gtests(target [PROPERTIES name value ...])
function(orvane_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "PROPERTIES")
  if(CMAKE_CROSSCOMPILING)
    gtest_add_tests(TARGET ${target} TEST_LIST tests)
    if(ARG_PROPERTIES AND tests)
      set_tests_properties(${tests} PROPERTIES ${ARG_PROPERTIES})
    endif()
  elseif(ARG_PROPERTIES)
    # WORKING_DIRECTORY is also a keyword of gtest_discover_tests: left in
    # PROPERTIES it would end the list there, and every property after it
    # would be lost.
    set(properties ${ARG_PROPERTIES})
    set(directory_option "")
    list(FIND properties WORKING_DIRECTORY at)
    if(at GREATER -1)
      math(EXPR value_at "${at} + 1")
      list(GET properties ${value_at} directory)
      list(REMOVE_AT properties ${value_at} ${at})
      set(directory_option WORKING_DIRECTORY "${directory}")
    endif()
    gtest_discover_tests(${target} ${directory_option} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target})
  endif()
endfunction()

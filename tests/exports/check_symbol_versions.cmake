# Checks that a Linux shared library loads on a given glibc and newer:
#   cmake -DLIBRARY=libX.so -DGLIBC=2.28 [-DREADELF=readelf] -P check_symbol_versions.cmake
#
# The dynamic loader refuses a library that asks for a symbol version its
# glibc lacks, so every symbol the library takes from outside must carry a
# GLIBC_ version no newer than GLIBC. Fails on
#   - a GLIBC_ version above GLIBC;
#   - any other version (GLIBCXX_, CXXABI_: the system's libstdc++; GCC_:
#     libgcc_s; GLIBC_PRIVATE), which ties the library to one build of a
#     system library;
#   - an undefined symbol without a version: against an older glibc it is a
#     function that glibc does not have, found at load time or at its first
#     call, or never;
#   - a needed library that is not part of glibc (libstdc++.so above all).
# The only unversioned undefined symbols allowed are the weak hooks every
# toolchain's start-up code refers to and calls only when they are present.
# Prints the versions found with their symbol counts.

cmake_minimum_required(VERSION 3.25)

if(NOT LIBRARY OR NOT GLIBC)
  message(FATAL_ERROR "usage: cmake -DLIBRARY=<shared library> -DGLIBC=<version, e.g. 2.28> "
                      "[-DREADELF=<readelf>] -P check_symbol_versions.cmake")
endif()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY} does not exist")
endif()
if(NOT READELF)
  find_program(READELF NAMES readelf llvm-readelf REQUIRED)
endif()

function(run_readelf output)
  execute_process(COMMAND "${READELF}" ${ARGN} "${LIBRARY}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " options)
    message(FATAL_ERROR "${READELF} ${options} ${LIBRARY} failed (${status}): ${errors}")
  endif()
  # Brackets and semicolons would group or split elements of a CMake list.
  string(REPLACE ";" " " listing "${listing}")
  string(REPLACE "[" "<" listing "${listing}")
  string(REPLACE "]" ">" listing "${listing}")
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(${output} "${lines}" PARENT_SCOPE)
endfunction()

set(glibc_libraries libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 ld-linux-x86-64.so.2)
set(startup_hooks __gmon_start__ _ITM_registerTMCloneTable _ITM_deregisterTMCloneTable)
set(faults "")

# " 0x0000000000000001 (NEEDED)  Shared library: [libc.so.6]"
run_readelf(dynamic_lines -d -W)
set(needed "")
foreach(line IN LISTS dynamic_lines)
  if(line MATCHES "\\(NEEDED\\)[^<]*<([^>]+)>")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND needed "${name}")
    if(NOT name IN_LIST glibc_libraries)
      list(APPEND faults "needs ${name}, which is not part of glibc")
    endif()
  endif()
endforeach()

# "    42: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND free@GLIBC_2.2.5 (2)"
run_readelf(symbol_lines --dyn-syms -W)
set(versions "")
foreach(line IN LISTS symbol_lines)
  if(NOT line MATCHES "^ *[0-9]+: [0-9a-f]+ +(0x)?[0-9a-f]+ +([A-Z_]+) +([A-Z_]+) +[A-Z_]+ +([A-Z0-9_]+) +([^ ]+)")
    continue()
  endif()
  set(binding "${CMAKE_MATCH_3}")
  set(section "${CMAKE_MATCH_4}")
  set(symbol "${CMAKE_MATCH_5}")
  if(NOT section STREQUAL "UND")
    continue()  # defined here; the export check looks at those
  endif()
  if(NOT symbol MATCHES "^([^@]+)@@?(.+)$")
    if(binding STREQUAL "WEAK" AND symbol IN_LIST startup_hooks)
      continue()
    endif()
    list(APPEND faults "${symbol} is undefined and has no version")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(version "${CMAKE_MATCH_2}")
  list(APPEND versions "${version}")
  if(version MATCHES "^GLIBC_([0-9]+(\\.[0-9]+)*)$")
    if(CMAKE_MATCH_1 VERSION_GREATER GLIBC)
      list(APPEND faults "${name} needs ${version}, newer than GLIBC_${GLIBC}")
    endif()
  elseif(version MATCHES "^(GLIBCXX|CXXABI)_")
    list(APPEND faults "${name} needs ${version}: the system's libstdc++")
  else()
    list(APPEND faults "${name} needs ${version}, which is not a public glibc version")
  endif()
endforeach()

# Every library takes something from glibc: finding no version at all means
# the listing was not understood, not that the library is fine.
if(NOT versions)
  message(FATAL_ERROR "no versioned symbol found in the output of ${READELF} --dyn-syms for ${LIBRARY}")
endif()

# One line per version, oldest first: "GLIBC_2.2.5: 104 symbols".
set(counts "")
set(distinct ${versions})
list(REMOVE_DUPLICATES distinct)
list(SORT distinct COMPARE NATURAL)
foreach(version IN LISTS distinct)
  set(count 0)
  foreach(v IN LISTS versions)
    if(v STREQUAL version)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  string(APPEND counts "\n  ${version}: ${count}")
endforeach()
list(JOIN needed " " needed_text)
message(STATUS "${LIBRARY}\n needs: ${needed_text}\n symbol versions:${counts}")

if(faults)
  list(JOIN faults "\n  " faults_text)
  message(FATAL_ERROR "${LIBRARY} would not load on glibc ${GLIBC}:\n  ${faults_text}")
endif()
message(STATUS "${LIBRARY} loads on glibc ${GLIBC} and newer")

# Compares a shared library's exported symbols with a list, one name a line.
#   cmake -DLIBRARY=... -DEXPECTED=... -DFORMAT=elf|pe -DNM=... -DOBJDUMP=... -P check_exports.cmake
# ELF: the dynamic symbols the library defines (nm -D --defined-only).
# PE:  the names in the DLL's export table (objdump -p).

if(FORMAT STREQUAL "elf")
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed (${status}): ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(actual "")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>"; the name is the last field.
    string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
    list(APPEND actual "${name}")
  endforeach()
elseif(FORMAT STREQUAL "pe")
  execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed (${status}): ${errors}")
  endif()
  # The rows after "[Ordinal/Name Pointer] Table" up to the next blank line,
  # e.g. "\t[   0] Java_ABConnectionJNI_attach". Brackets are dropped before
  # the text becomes a CMake list, in which they would group elements.
  string(FIND "${listing}" "[Ordinal/Name Pointer] Table" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} has no export name table")
  endif()
  string(SUBSTRING "${listing}" ${start} -1 table)
  string(FIND "${table}" "\n\n" end)
  string(SUBSTRING "${table}" 0 ${end} table)
  string(REPLACE "[" " " table "${table}")
  string(REPLACE "]" " " table "${table}")
  string(REPLACE ";" " " table "${table}")
  string(REPLACE "\n" ";" lines "${table}")
  list(REMOVE_AT lines 0)  # the table's title
  set(actual "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*[0-9]+[ \t]+([^ \t]+)")
      list(APPEND actual "${CMAKE_MATCH_1}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "FORMAT must be elf or pe, not '${FORMAT}'")
endif()

file(STRINGS "${EXPECTED}" expected)
list(SORT actual)
list(SORT expected)
if(NOT actual STREQUAL expected)
  list(JOIN actual "\n  " actual_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "Exported symbols differ.\nExpected:\n  ${expected_text}\nActual:\n  ${actual_text}")
endif()
list(LENGTH actual count)
message(STATUS "${LIBRARY} exports exactly the ${count} expected symbols")

# Starts or stops the Wine session the cross-built tests run in. Run as a
# script by the ctest fixture of cmake/WineTesting.cmake:
#
#   cmake -DACTION=start|stop -DWINE=... -DWINESERVER=... -DWINEPREFIX=... -P WinePrefix.cmake
#
# start: keeps one wineserver alive for the whole run (a server that exits
# after each test process would be restarted, with the prefix's services, for
# the next one) and initialises the prefix the first time. The server lingers
# a minute after its last program ends rather than forever, so a run cut off
# before "stop" leaves nothing behind for long. stop: ends the server and with
# it every Wine process of the prefix, so nothing outlives the test run.
#
# Each Wine program is run with its output sent to a log file. Daemons it
# starts (the server, the prefix's services) inherit those descriptors; were
# they ctest's pipes, ctest would wait for the daemons to close them.

foreach(required ACTION WINE WINESERVER WINEPREFIX)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "WinePrefix.cmake: ${required} is not set")
  endif()
endforeach()

set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINESERVER} "${WINESERVER}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=")

get_filename_component(log_dir "${WINEPREFIX}" DIRECTORY)
set(log "${log_dir}/wine-session.log")

function(run_wine_step description)
  execute_process(COMMAND ${ARGN}
    INPUT_FILE /dev/null OUTPUT_FILE "${log}.step" ERROR_FILE "${log}.step"
    RESULT_VARIABLE result)
  file(READ "${log}.step" output)
  string(JOIN " " command ${ARGN})
  file(APPEND "${log}" "== ${description}: ${command}\n${output}-> ${result}\n")
  file(REMOVE "${log}.step")
  set(step_result "${result}" PARENT_SCOPE)
  set(step_output "${output}" PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "start")
  file(MAKE_DIRECTORY "${WINEPREFIX}")
  file(WRITE "${log}" "")
  # A server left by an interrupted run of this prefix is reused as it is.
  run_wine_step("keep the server alive" "${WINESERVER}" --persistent=60)
  if(EXISTS "${WINEPREFIX}/system.reg")
    run_wine_step("start the prefix" "${WINE}" wineboot.exe)
  else()
    run_wine_step("initialise the prefix" "${WINE}" wineboot.exe --init)
  endif()
  if(NOT step_result EQUAL 0)
    message(FATAL_ERROR "Wine could not start a session in ${WINEPREFIX}:\n${step_output}")
  endif()
  message(STATUS "Wine session running in ${WINEPREFIX}")
elseif(ACTION STREQUAL "stop")
  run_wine_step("stop the server" "${WINESERVER}" --kill)
  run_wine_step("wait for the server to end" "${WINESERVER}" --wait)
  message(STATUS "Wine session in ${WINEPREFIX} ended")
else()
  message(FATAL_ERROR "WinePrefix.cmake: unknown ACTION '${ACTION}'")
endif()

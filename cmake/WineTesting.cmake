# Running the cross-built tests under Wine: a fixture that starts one Wine
# session before the first test and ends it after the last, whatever subset
# of tests ctest runs. The emulator and its environment come from the
# toolchain file (cmake/mingw-w64.cmake).

if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR NOT ORVANE_WINE OR NOT ORVANE_WINESERVER)
  message(FATAL_ERROR "The cross build runs its tests under Wine, and no wine64/wine and wineserver "
                      "were found. Install the Debian package wine64.")
endif()

set(_orvane_wine_session_script "${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake")

add_test(NAME wine.session.start
  COMMAND ${CMAKE_COMMAND} -DACTION=start "-DWINE=${ORVANE_WINE}" "-DWINESERVER=${ORVANE_WINESERVER}"
          "-DWINEPREFIX=${ORVANE_WINEPREFIX}" -P "${_orvane_wine_session_script}")
add_test(NAME wine.session.stop
  COMMAND ${CMAKE_COMMAND} -DACTION=stop "-DWINE=${ORVANE_WINE}" "-DWINESERVER=${ORVANE_WINESERVER}"
          "-DWINEPREFIX=${ORVANE_WINEPREFIX}" -P "${_orvane_wine_session_script}")
# Booting a fresh prefix takes a few seconds; a minute means Wine is stuck.
set_tests_properties(wine.session.start PROPERTIES FIXTURES_SETUP WineSession TIMEOUT 120)
set_tests_properties(wine.session.stop PROPERTIES FIXTURES_CLEANUP WineSession TIMEOUT 60)

# Makes every test registered so far in the calling directory run inside the
# Wine session. A test that hangs under Wine is cut off rather than holding CI.
function(orvane_run_directory_tests_under_wine)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine.session.start wine.session.stop)
  foreach(test IN LISTS tests)
    set_property(TEST "${test}" APPEND PROPERTY FIXTURES_REQUIRED WineSession)
    get_property(timeout TEST "${test}" PROPERTY TIMEOUT)
    if(NOT timeout)
      set_property(TEST "${test}" PROPERTY TIMEOUT 120)
    endif()
  endforeach()
endfunction()

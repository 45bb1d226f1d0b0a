# Builds and tests the consumer project, as a renderer's build would meet
# the producer library. Run with cmake -P and:
#   MODE          package or subdirectory (see CMakeLists.txt)
#   BINARY_DIR    where to build it (emptied first)
#   PREFIX        package: the installed tree to find it in
#   SOURCE_DIR    subdirectory: the project's sources
#   C_COMPILER, CXX_COMPILER, GENERATOR, EXTRA_FLAGS  the build's own
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${BINARY_DIR}")
set(arguments -S "${CMAKE_CURRENT_LIST_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}"
    -DORVANE_CONSUMER_MODE=${MODE}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${EXTRA_FLAGS}")
if(MODE STREQUAL "package")
  # Found only through the prefix: the system's pkg-config paths and
  # CMake's package registry play no part.
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/lib/pkgconfig")
  list(APPEND arguments -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
       -DCMAKE_BUILD_TYPE=Release)
else()
  # A parent choosing a build type of its own, and a machine where none of
  # the packages of the rest of the project may be looked for: configuring
  # the producer library needs no JDK, OpenEXR, CLI11 or test framework.
  list(APPEND arguments -DORVANE_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Debug)
  foreach(package Java JNI OpenEXR CLI11 GTest nlohmann_json PNG benchmark)
    list(APPEND arguments -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
  endforeach()
endif()

foreach(step configure build test)
  if(step STREQUAL "configure")
    set(command ${CMAKE_COMMAND} ${arguments})
  elseif(step STREQUAL "build")
    set(command ${CMAKE_COMMAND} --build "${BINARY_DIR}" -j 4)
  else()
    set(command ${CMAKE_CTEST_COMMAND} --test-dir "${BINARY_DIR}" --output-on-failure)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "consumer project (${MODE}): ${step} failed")
  endif()
endforeach()

# Installs the build's producer library into a prefix, then moves the whole
# tree elsewhere, as a package manager or a renderer's bundle does: what the
# consumer project then finds must work from where it lies now.
#   BUILD_DIR   the build to install
#   PREFIX      where the tree ends up
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}" "${PREFIX}.staging")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}.staging" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} failed")
endif()
file(RENAME "${PREFIX}.staging" "${PREFIX}")
# Nothing installed may point back to where it was installed first.
file(GLOB_RECURSE installed_files "${PREFIX}/*.cmake" "${PREFIX}/*.pc")
foreach(file IN LISTS installed_files)
  file(READ "${file}" content)
  string(FIND "${content}" "${PREFIX}.staging" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${file} names the prefix it was installed to")
  endif()
endforeach()

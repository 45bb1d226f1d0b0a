# Installs the Python package as its users do: pip, from the sources, with
# Debian's setuptools and no package index, into a fresh virtual environment
# that sees the system's numpy and pytest.
#   PYTHON   the interpreter
#   SOURCE   the package's sources (python/)
#   WORK     a directory of the build's own (emptied first)
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
# pip builds in the directory it is given; a copy keeps the sources clean.
file(COPY "${SOURCE}/" DESTINATION "${WORK}/source" PATTERN "__pycache__" EXCLUDE PATTERN "tests" EXCLUDE)
foreach(step venv pip)
  if(step STREQUAL "venv")
    set(command "${PYTHON}" -m venv --system-site-packages "${WORK}/venv")
  else()
    set(command "${WORK}/venv/bin/python" -m pip install --no-build-isolation --no-index --disable-pip-version-check
                "${WORK}/source")
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing the Python package: ${step} failed")
  endif()
endforeach()

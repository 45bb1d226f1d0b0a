# Settings every target of the project shares.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Optimised with debug information unless told otherwise, but only as a
# project of its own: the build type of a project that adds this one with
# add_subdirectory is that project's to choose.
if(PROJECT_IS_TOP_LEVEL AND NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# Float results are part of the contract: every product, quotient and sum is
# rounded to binary32 on its own. So no fast-math and no contraction into
# fused multiply-add, on every compiler.
if(MSVC)
  add_compile_options(/fp:precise /W4 /permissive-)
else()
  add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic)
endif()

# Exactly one platform file is compiled into the image library.
if(WIN32)
  set(ORVANE_PLATFORM win32)
else()
  set(ORVANE_PLATFORM posix)
endif()

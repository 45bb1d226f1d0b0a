# The one version of the project, PROJECT_VERSION, as a header every program
# includes for its --version: nothing else spells a version number.
#
#   target_link_libraries(program PRIVATE orvane_version)
#   #include "orvane_version.h"   // orvane::kVersion, ORVANE_VERSION_STRING
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvane_version.h.in
               ${PROJECT_BINARY_DIR}/generated/orvane_version.h @ONLY)
add_library(orvane_version INTERFACE)
target_include_directories(orvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# Fails when PROGRAM needs a shared library of the producer at run time.
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${PROGRAM}" RESOLVED_DEPENDENCIES_VAR resolved
     UNRESOLVED_DEPENDENCIES_VAR unresolved)
foreach(library IN LISTS resolved unresolved)
  if(library MATCHES "orvane-producer")
    message(FATAL_ERROR "${PROGRAM} needs ${library}")
  endif()
endforeach()
message(STATUS "${PROGRAM} needs no shared producer library")

# An application that depends on org.orvane:orvane-ab by its coordinates, as
# a user's would: the artifacts installed by `cmake --install` into a Maven
# repository layout, a local repository made from Debian's /usr/share/maven-repo
# plus that installation, an offline Maven build and install, and the application run
# against the producer on the module path and on the class path, with no
# java.library.path.
#
# -D: BUILD_DIR, SOURCE_DIR (this directory, configured pom in WORK_DIR),
#     WORK_DIR, JAVA, MVN, PRODUCER, NAME_BASE, VERSION.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${shown}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}/prefix" "${WORK_DIR}/repository" "${WORK_DIR}/project" "${WORK_DIR}/cache")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --component java --prefix "${WORK_DIR}/prefix")

# Debian's repository, linked file by file (Maven writes bookkeeping files
# into the directories), and the installed artifacts copied beside it.
set(repository "${WORK_DIR}/repository")
run(cp -rs /usr/share/maven-repo "${repository}")
set(installed "${WORK_DIR}/prefix/share/maven-repo/org/orvane")
if(NOT EXISTS "${installed}/orvane-ab/${VERSION}/orvane-ab-${VERSION}.pom")
  message(FATAL_ERROR "cmake --install laid out no org/orvane/orvane-ab/${VERSION}")
endif()
file(COPY "${installed}" DESTINATION "${repository}/org")

file(COPY "${SOURCE_DIR}/src" DESTINATION "${WORK_DIR}/project")
file(COPY "${WORK_DIR}/pom.xml" DESTINATION "${WORK_DIR}/project")
run(${MVN} -o -B -q -Dmaven.repo.local=${repository} -f "${WORK_DIR}/project/pom.xml" install)
if(NOT EXISTS "${repository}/org/orvane/example/orvane-consumer/1.0/orvane-consumer-1.0.jar")
  message(FATAL_ERROR "mvn install put no orvane-consumer into the local repository")
endif()

set(app "${WORK_DIR}/project/target/orvane-consumer-1.0.jar")
set(library "${repository}/org/orvane/orvane-ab/${VERSION}/orvane-ab-${VERSION}.jar")
set(properties "-Dorvane.ab.cacheDir=${WORK_DIR}/cache")

run(${JAVA} ${properties} --module-path "${app}:${library}"
    --module org.orvane.consumer/org.orvane.consumer.Conversation
    "${PRODUCER}" "${NAME_BASE}.modules" 3 "${WORK_DIR}")
run(${JAVA} ${properties} -cp "${app}:${library}" org.orvane.consumer.Conversation
    "${PRODUCER}" "${NAME_BASE}.classpath" 3 "${WORK_DIR}")

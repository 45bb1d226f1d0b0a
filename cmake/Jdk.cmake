# One JDK for the whole build: javac, jar and java for the Java parts and its
# jni.h for the library, so that the headers, the compiled classes and the JVM
# the tests run on never come from different installations. It is the JDK of
# the first javac found (JAVA_HOME, else PATH); set ORVANE_JDK_HOME to choose.
#
# Defines orvane_jni_headers, an interface target with the JNI include dirs.

if(NOT ORVANE_JDK_HOME)
  find_package(Java 17 REQUIRED COMPONENTS Development)
  get_filename_component(_orvane_javac "${Java_JAVAC_EXECUTABLE}" REALPATH)
  get_filename_component(_orvane_jdk_bin "${_orvane_javac}" DIRECTORY)
  get_filename_component(_orvane_jdk_home "${_orvane_jdk_bin}" DIRECTORY)
  set(ORVANE_JDK_HOME "${_orvane_jdk_home}" CACHE PATH "JDK used for javac, jar, java and the JNI headers")
endif()
# FindJava and FindJNI look in JAVA_HOME before anywhere else.
set(JAVA_HOME "${ORVANE_JDK_HOME}")

if(NOT TARGET orvane_jni_headers)
  add_library(orvane_jni_headers INTERFACE)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # The JDK on the build machine is not a Windows one: its jni.h is used
    # with a jni_md.h of our own that gives the Windows definitions.
    find_path(ORVANE_JNI_INCLUDE_DIR jni.h PATHS "${ORVANE_JDK_HOME}/include"
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    target_include_directories(orvane_jni_headers INTERFACE
      "${PROJECT_SOURCE_DIR}/src/native/jni_md_win32" "${ORVANE_JNI_INCLUDE_DIR}")
  else()
    find_package(JNI REQUIRED)
    target_include_directories(orvane_jni_headers INTERFACE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
  endif()
endif()

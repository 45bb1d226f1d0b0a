# Installing the producer libraries as a renderer's build expects them:
#
#   include/orvane/producer/*.h                     the headers
#   lib/liborvane-producer.{so,a}, liborvane-producer-c.so
#   lib/cmake/OrvaneProducer/                        find_package(OrvaneProducer)
#   lib/pkgconfig/orvane-producer{,-c}.pc            pkg-config
#
# Shared libraries belong to the component OrvaneProducer_Runtime, the rest
# to OrvaneProducer_Development.

include(CMakePackageConfigHelpers)

set(ORVANE_PRODUCER_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/OrvaneProducer")
set(ORVANE_PRODUCER_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(TARGETS ${ORVANE_PRODUCER_INSTALLED_TARGETS} EXPORT OrvaneProducerTargets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT OrvaneProducer_Runtime
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT OrvaneProducer_Runtime
          NAMELINK_COMPONENT OrvaneProducer_Development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT OrvaneProducer_Development)
install(DIRECTORY "${ORVANE_PRODUCER_PUBLIC_INCLUDE}/" "${ORVANE_PRODUCER_GENERATED_INCLUDE}/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT OrvaneProducer_Development
  FILES_MATCHING PATTERN "*.h")

install(EXPORT OrvaneProducerTargets NAMESPACE Orvane::
  DESTINATION "${ORVANE_PRODUCER_CMAKE_DIR}" COMPONENT OrvaneProducer_Development)
configure_package_config_file(cmake/OrvaneProducerConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/OrvaneProducerConfig.cmake"
  INSTALL_DESTINATION "${ORVANE_PRODUCER_CMAKE_DIR}")
# 0.x: a new minor version may change the interface.
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/OrvaneProducerConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/OrvaneProducerConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/OrvaneProducerConfigVersion.cmake"
  DESTINATION "${ORVANE_PRODUCER_CMAKE_DIR}" COMPONENT OrvaneProducer_Development)

# pkg-config files find the prefix from their own place, so the tree can be
# installed anywhere (cmake --install --prefix) and moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "The pkg-config files need CMAKE_INSTALL_LIBDIR relative to the prefix, not ${CMAKE_INSTALL_LIBDIR}")
endif()
file(RELATIVE_PATH ORVANE_PC_RELATIVE_PREFIX "/prefix/${ORVANE_PRODUCER_PKGCONFIG_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" ORVANE_PC_RELATIVE_PREFIX "${ORVANE_PC_RELATIVE_PREFIX}")
set(ORVANE_PC_PRIVATE_LIBS "-pthread")
if(ORVANE_LIBRT)
  string(APPEND ORVANE_PC_PRIVATE_LIBS " -lrt")
endif()
foreach(package IN LISTS ORVANE_PRODUCER_PKGCONFIG_PACKAGES)
  configure_file("cmake/${package}.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/${package}.pc" @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${package}.pc"
    DESTINATION "${ORVANE_PRODUCER_PKGCONFIG_DIR}" COMPONENT OrvaneProducer_Development)
endforeach()

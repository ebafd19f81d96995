# QuorvaneKit as an installed package: `find_package(QuorvaneKit)` gives the
# target QuorvaneKit::QuorvaneKit (also the name inside this build, for a
# project that adds this one as a subdirectory), and quorvanekit.pc serves
# pkg-config. The public headers, the generated model headers among them,
# install below <prefix>/include; the internal ones (detail/ folders) do not,
# so a public header that needed one would fail the installed example (the
# floors check, tools/floors/check.py, refuses such a header first).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(QuorvaneKit::QuorvaneKit ALIAS QuorvaneKit)
target_compile_features(QuorvaneKit PUBLIC cxx_std_20)

# Headers come from the source and generated trees while building, from the
# installed include folder after.
get_target_property(kit_include_dirs QuorvaneKit INTERFACE_INCLUDE_DIRECTORIES)
set(kit_interface_dirs)
foreach(dir IN LISTS kit_include_dirs)
  list(APPEND kit_interface_dirs "$<BUILD_INTERFACE:${dir}>")
endforeach()
list(APPEND kit_interface_dirs "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
set_property(TARGET QuorvaneKit PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${kit_interface_dirs})

install(TARGETS QuorvaneKit EXPORT QuorvaneKitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT QuorvaneKit)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/QuorvaneKit/ ${QUORVANE_GENERATED_DIR}/QuorvaneKit/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorvaneKit
  COMPONENT QuorvaneKit
  FILES_MATCHING PATTERN "*.hpp"
  PATTERN "detail" EXCLUDE)
install(EXPORT QuorvaneKitTargets
  NAMESPACE QuorvaneKit::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvaneKit
  COMPONENT QuorvaneKit)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvaneKitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvaneKitConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvaneKit)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvaneKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvaneKitConfig.cmake ${PROJECT_BINARY_DIR}/QuorvaneKitConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvaneKit
  COMPONENT QuorvaneKit)

file(RELATIVE_PATH QUORVANE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvanekit.pc.in ${PROJECT_BINARY_DIR}/quorvanekit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorvanekit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT QuorvaneKit)

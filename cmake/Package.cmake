# QuorvaneKit as an installed package: `find_package(QuorvaneKit)` gives the
# target QuorvaneKit::QuorvaneKit (also the name inside this build, for a
# project that adds this one as a subdirectory), and quorvanekit.pc serves
# pkg-config. The public headers, the generated model headers among them,
# install below <prefix>/include; the internal ones (detail/ folders) do not,
# so a public header that needed one would fail the installed example (the
# floors check, tools/floors/check.py, refuses such a header first).
#
# The platform layer (Platform/, the library QuorvanePlatform) installs
# beside it, headers and archive: cloud sign-in takes its web
# authentication, and an application's redirect handler calls its
# deliverWebAuthenticationCallback. QuorvaneKit::QuorvaneKit links it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(QuorvaneKit::QuorvaneKit ALIAS QuorvaneKit)
add_library(QuorvaneKit::QuorvanePlatform ALIAS QuorvanePlatform)
target_compile_features(QuorvaneKit PUBLIC cxx_std_20)
target_link_libraries(QuorvaneKit PUBLIC QuorvanePlatform)

# Headers come from the source and generated trees while building, from the
# installed include folder after.
foreach(target QuorvaneKit QuorvanePlatform)
  get_target_property(kit_include_dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(kit_interface_dirs)
  foreach(dir IN LISTS kit_include_dirs)
    list(APPEND kit_interface_dirs "$<BUILD_INTERFACE:${dir}>")
  endforeach()
  list(APPEND kit_interface_dirs "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${kit_interface_dirs})
endforeach()

install(TARGETS QuorvaneKit QuorvanePlatform EXPORT QuorvaneKitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT QuorvaneKit)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/QuorvaneKit/ ${QUORVANE_GENERATED_DIR}/QuorvaneKit/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorvaneKit
  COMPONENT QuorvaneKit
  FILES_MATCHING PATTERN "*.hpp"
  PATTERN "detail" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Platform/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Platform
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

# The pkg-config file names the prefix installed into, which is known only
# when installing (`cmake --install --prefix` may choose another): its
# prefix is written then. pkgconf's --define-prefix still finds a tree that
# was moved.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QUORVANE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QUORVANE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(QUORVANE_PC_PREFIX "@QUORVANE_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvanekit.pc.in ${PROJECT_BINARY_DIR}/quorvanekit.pc.in @ONLY)
install(CODE "set(QUORVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/quorvanekit.pc.in\" \"${PROJECT_BINARY_DIR}/quorvanekit.pc\" @ONLY)"
  COMPONENT QuorvaneKit)
install(FILES ${PROJECT_BINARY_DIR}/quorvanekit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT QuorvaneKit)

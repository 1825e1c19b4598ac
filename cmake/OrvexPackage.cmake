# Install rules and the CMake package of the library, for native builds outside Gradle:
#   cmake --install <build dir> --prefix <P>
# gives <P>/include/orvexinterface.h, the library in <P>/lib and, in <P>/lib/cmake/OrvexInterface,
# the package files that define the imported target OrvexInterface::OrvexInterface, so that a
# consumer writes find_package(OrvexInterface 1.0 REQUIRED CONFIG). The package is relocatable:
# every path in it is relative to its own folder. Only the library and its header are installed;
# tests, tools and the record layout check have no install rule.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVEX_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/OrvexInterface" CACHE STRING
  "Where the CMake package files are installed, relative to the prefix")

# On Android the file, and so its SONAME and a consumer's DT_NEEDED, is libOrvexInterface_<abi>.so.
install(TARGETS OrvexInterface EXPORT OrvexInterfaceTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# include/, the folder that the target's install interface names, whatever CMAKE_INSTALL_INCLUDEDIR
# says: the imported target then always points at the header.
install(FILES "${PROJECT_SOURCE_DIR}/OrvexInterface/orvexinterface.h" DESTINATION include)

install(EXPORT OrvexInterfaceTargets
  NAMESPACE OrvexInterface::
  FILE OrvexInterfaceTargets.cmake
  DESTINATION "${ORVEX_INSTALL_CMAKEDIR}")

configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/OrvexInterfaceConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/OrvexInterfaceConfig.cmake"
  INSTALL_DESTINATION "${ORVEX_INSTALL_CMAKEDIR}")
# A 1.x library keeps the entry points and record layouts of 1.0; 2.0 would not. The version file
# also rejects a library of another pointer size (armeabi-v7a against a 64-bit build).
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/OrvexInterfaceConfigVersion.cmake"
  VERSION "${OrvexInterface_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/OrvexInterfaceConfig.cmake"
  "${PROJECT_BINARY_DIR}/OrvexInterfaceConfigVersion.cmake"
  DESTINATION "${ORVEX_INSTALL_CMAKEDIR}")

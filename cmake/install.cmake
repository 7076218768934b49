# What "cmake --install" gives: the DLL, its import library, the headers, the schemas, and the package Orvane.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Orvane)

install(TARGETS orvane EXPORT Orvane)
install(DIRECTORY include/orvane TYPE INCLUDE)
install(DIRECTORY schemas DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane)
install(EXPORT Orvane NAMESPACE Orvane:: FILE OrvaneConfig.cmake DESTINATION ${package_dir})

write_basic_package_version_file(OrvaneConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake DESTINATION ${package_dir})

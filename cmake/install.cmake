# Installs the library and the host stand-in with their headers and a package
# configuration, so that a plug-in built elsewhere does
#   find_package(TeskMCP REQUIRED)
#   target_link_libraries(my_plugin PRIVATE tesk::mcp)
# with the same target names as in this tree.
include(CMakePackageConfigHelpers)

set(TESK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TeskMCP)

set_target_properties(tesk_mcp PROPERTIES EXPORT_NAME mcp)
set_target_properties(tesk_host PROPERTIES EXPORT_NAME host)
install(TARGETS tesk_mcp tesk_host EXPORT TeskMCPTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Public headers only: what sits in an internal/ folder is the library's own
# business and may change without notice.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/mcp ${PROJECT_SOURCE_DIR}/tesk
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h"
  PATTERN "internal" EXCLUDE)
install(EXPORT TeskMCPTargets NAMESPACE tesk:: DESTINATION ${TESK_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TeskMCPConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TeskMCPConfig.cmake
  INSTALL_DESTINATION ${TESK_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TeskMCPConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TeskMCPConfig.cmake
  ${PROJECT_BINARY_DIR}/TeskMCPConfigVersion.cmake
  DESTINATION ${TESK_PACKAGE_DIR})

# cmake --install: the header, both archives, the CMake package (targets
# xmplayer::core and xmplayer::playback) and the pkg-config files. Every path
# is relative to the prefix, so the installed tree can be moved.
include(CMakePackageConfigHelpers)

set(XMPLAYER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xmplayer)
set(XMPLAYER_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/xmplayer DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(installed xmplayer-core)
if(TARGET xmplayer-playback)
  list(APPEND installed xmplayer-playback)
endif()
install(TARGETS ${installed} EXPORT xmplayerTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT xmplayerTargets NAMESPACE xmplayer:: DESTINATION ${XMPLAYER_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/xmplayerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/xmplayerConfig.cmake INSTALL_DESTINATION ${XMPLAYER_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/xmplayerConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/xmplayerConfig.cmake
  ${PROJECT_BINARY_DIR}/xmplayerConfigVersion.cmake DESTINATION ${XMPLAYER_CMAKE_DIR})

# pkg-config finds the prefix from where the .pc file lies.
file(RELATIVE_PATH PC_TO_PREFIX /prefix/${XMPLAYER_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" PC_TO_PREFIX "${PC_TO_PREFIX}")
set(pkgconfig_files xmplayer-core)
if(TARGET xmplayer-playback AND NOT WIN32)
  list(APPEND pkgconfig_files xmplayer-playback)
endif()
foreach(pc ${pkgconfig_files})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${XMPLAYER_PC_DIR})
endforeach()

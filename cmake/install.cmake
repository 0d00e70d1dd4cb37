# cmake --install: the headers (xmplayer.h, xmplayer.hpp), the libraries
# (archives, or shared libraries with -DBUILD_SHARED_LIBS=ON), the CMake
# package (targets xmplayer::core and xmplayer::playback, with a version file)
# and the pkg-config files. Every path is relative to the prefix, so the
# installed tree can be moved.
include(CMakePackageConfigHelpers)

set(XMPLAYER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xmplayer)
set(XMPLAYER_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/xmplayer DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(installed xmplayer-core)
if(TARGET xmplayer-playback)
  list(APPEND installed xmplayer-playback)
endif()
install(TARGETS ${installed} EXPORT xmplayerTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT xmplayerTargets NAMESPACE xmplayer:: DESTINATION ${XMPLAYER_CMAKE_DIR})

# Archives bring their libraries' needs to the user's link; shared libraries
# keep them.
if(BUILD_SHARED_LIBS)
  set(XMPLAYER_STATIC OFF)
else()
  set(XMPLAYER_STATIC ON)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/xmplayerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/xmplayerConfig.cmake INSTALL_DESTINATION ${XMPLAYER_CMAKE_DIR})
# From 1.0 on the API changes only with the major version (the shared
# libraries' SONAME follows it too).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/xmplayerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/xmplayerConfig.cmake
  ${PROJECT_BINARY_DIR}/xmplayerConfigVersion.cmake DESTINATION ${XMPLAYER_CMAKE_DIR})

# pkg-config finds the prefix from where the .pc file lies.
file(RELATIVE_PATH PC_TO_PREFIX /prefix/${XMPLAYER_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" PC_TO_PREFIX "${PC_TO_PREFIX}")
if(XMPLAYER_STATIC)
  set(PC_CORE_LIBS "-lm")          # the archive's maths, even for a C program
  set(PC_CORE_LIBS_PRIVATE "")
  set(PC_PLAYBACK_REQUIRES "sdl2")
  set(PC_PLAYBACK_LIBS "-pthread")
  set(PC_PLAYBACK_REQUIRES_PRIVATE "")
  set(PC_CFLAGS "")
else()
  set(PC_CORE_LIBS "")
  set(PC_CORE_LIBS_PRIVATE "-lm")
  set(PC_PLAYBACK_REQUIRES "")
  set(PC_PLAYBACK_LIBS "")
  set(PC_PLAYBACK_REQUIRES_PRIVATE "sdl2")
  set(PC_CFLAGS " -DXMPLAYER_SHARED")  # dllimport on Windows
endif()
set(pkgconfig_files xmplayer-core)
if(TARGET xmplayer-playback AND NOT WIN32)
  list(APPEND pkgconfig_files xmplayer-playback)
endif()
foreach(pc ${pkgconfig_files})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${XMPLAYER_PC_DIR})
endforeach()

# The tools' man pages (docs/man), in share/man/man1 beside the tools, in the
# tool's own package component.
foreach(tool xm-play xm-render xm-check exe-music)
  if(TARGET ${tool})
    set(component tools)
    if(tool STREQUAL exe-music)
      set(component exe-music)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT ${component})
  endif()
endforeach()

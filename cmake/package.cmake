# The tools as cmake --install puts them, and CPack's settings for the Debian
# package scripts/package.sh makes (xmplayer_VERSION_ARCH.deb): the tools, the
# libraries, their headers, CMake and pkg-config files, the man pages and the
# program stubs exe-music makes programs of.

# The command-line tools (component "tools"). OPTIONAL: a build that made only
# some of them (the package test builds xm-render alone) still installs.
foreach(tool xm-play xm-render xm-check)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools OPTIONAL)
  endif()
endforeach()

# Stubs other builds made (the Windows cross-builds', the page template):
# each folder given holds <platform>/<mode>/<stub> (or web/page.html), and
# lands beside this build's own stubs, where the installed exe-music finds
# them. scripts/package.sh names them.
set(XMPLAYER_PACKAGE_STUBS "" CACHE STRING
  "Folders of program stubs from other builds to install in share/xmplayer/stubs")
foreach(folder ${XMPLAYER_PACKAGE_STUBS})
  if(NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "XMPLAYER_PACKAGE_STUBS: no such folder: ${folder}")
  endif()
  install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/xmplayer/stubs
    COMPONENT exe-music USE_SOURCE_PERMISSIONS)
endforeach()

# What the project is and what changed, in the package's documentation
# folder (share/doc/xmplayer).
foreach(text README.md CHANGELOG.md)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${text})
    install(FILES ${PROJECT_SOURCE_DIR}/${text} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
  endif()
endforeach()

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME xmplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "xmplayer")
set(CPACK_PACKAGE_CONTACT "xmplayer developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XM module player: command-line tools and the engine's libraries")
set(CPACK_PACKAGE_DESCRIPTION
  "xm-play plays FastTracker 2 Extended Modules (XM) on the audio device, with
keys to seek, mute and view the song; xm-render writes them to WAV files;
xm-check says whether a file loads; exe-music makes executable music (Linux
and Windows programs and a web page) from a song without a compiler. With the
engine's libraries (xmplayer-core, xmplayer-playback) for C and C++ programs:
headers, CMake package and pkg-config files.")
set(CPACK_GENERATOR DEB)
# xmplayer_1.0.0_amd64.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries' and programs' dependencies, as dpkg-shlibdeps finds
# them (libc6, libstdc++6, libsdl2-2.0-0, libgl1, ...); the package's own
# libraries get a shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# And what no program links but the programs exe-music makes load at run
# time: SDL opens libGL.so.1 for their OpenGL window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Building against the libraries needs SDL2's headers (xmplayer-playback's
# archive or pkg-config file name sdl2), man needs man.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libsdl2-dev, pkg-config, man-db")
# Symbols out of the installed targets (the tools and libraries); the stubs,
# installed as files, stay as the build stripped them, byte for byte.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# A source package (make package_source) of the sources alone: no build
# folders, no made files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/dist/" "/node_modules/")
include(CPack)

# What the two Windows toolchain files share: Debian's mingw-w64 -posix
# compilers for MINGW_PREFIX, the runtime linked statically so that each .exe
# runs on its own, tests (ctest, try_run) run through the Wine loader WINE_NAME.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)
set(CMAKE_AR ${MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release programs carry no symbol tables.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

# Debian installs the Wine loaders outside PATH; the /usr/bin/wine wrapper
# would only complain about the other architecture. A loader that cannot run
# here (32-bit Wine on a kernel without 32-bit programs) is no emulator.
find_program(WINE_PROGRAM NAMES ${WINE_NAME} PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH
  NO_DEFAULT_PATH)
if(WINE_PROGRAM)
  execute_process(COMMAND ${WINE_PROGRAM} --version RESULT_VARIABLE wine_runs
    OUTPUT_QUIET ERROR_QUIET)
  if(wine_runs EQUAL 0)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
  endif()
endif()

# GoogleTest is built from Debian's source package for this target (see
# mingw/FindGTest.cmake).
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/mingw)

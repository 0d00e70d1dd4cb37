# GoogleTest for the cross build: Debian ships only Linux binaries of it, so the
# source package (googletest, /usr/src/googletest) is built for the target on
# first use and offered under the usual GTest:: names.
if(NOT TARGET gtest_main)
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
    if(GTest_FIND_REQUIRED)
      message(FATAL_ERROR "GoogleTest sources not found at ${GTEST_SOURCE_DIR}")
    endif()
    set(GTest_FOUND FALSE)
    return()
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest makes some of these names itself.
  foreach(pair gtest:gtest gtest_main:gtest_main gmock:gmock gmock_main:gmock_main
               GTest:gtest Main:gtest_main)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 alias)
    list(GET pair 1 target)
    if(NOT TARGET GTest::${alias})
      add_library(GTest::${alias} ALIAS ${target})
    endif()
  endforeach()
endif()
set(GTest_FOUND TRUE)
set(GTEST_FOUND TRUE)

# GoogleTest for the test programs: the installed package for native builds,
# and built from source for a cross target, which has no installed copy
# (Debian's googletest package ships the sources in /usr/src/googletest).
set(MORVU_GTEST_SOURCE_DIR "" CACHE PATH "Build GoogleTest from these sources instead of using the installed one")
if(NOT MORVU_GTEST_SOURCE_DIR AND CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(MORVU_GTEST_SOURCE_DIR /usr/src/googletest)
endif()

if(MORVU_GTEST_SOURCE_DIR)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)  # MSVC: the same C runtime as the tests
  add_subdirectory(${MORVU_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest QUIET)
  morvu_require(GTest_FOUND "GoogleTest (needed by the tests)" libgtest-dev MORVU_BUILD_TESTS)
endif()

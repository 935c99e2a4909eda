# The tests of a Windows build (cmake/mingw-w64-x86_64.cmake), run on the
# Linux machine that builds it, under wine.
#
# GoogleTest is built from Debian's sources of it (googletest), with the
# cross compiler, as Debian ships no Windows build of it. Each test program
# is one test of CTest, run through tests/windows/wine.sh: starting a
# Windows program costs far more than running one of its cases, so the
# cases of a program run together.
set(SONDA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "Debian's GoogleTest sources, built for the Windows tests")
if(NOT EXISTS ${SONDA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${SONDA_GOOGLETEST_SOURCE} "
                      "(Debian's googletest package): the Windows tests need them")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(CMAKE_POLICY_DEFAULT_CMP0069 NEW)  # its older CMake policies would warn of our LTO
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${SONDA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own sources are not ours to warn about (its CMake names them
# GTest::gtest and GTest::gtest_main too).
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

# Every test that runs a Windows program runs it in the wine of the build
# tree: its own prefix, no display, wine's messages off.
set(SONDA_WINE ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh)
set(SONDA_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${SONDA_WINE} ${SONDA_WINE_PREFIX})

# The prefix is made once, before any test uses it.
add_test(NAME windows_wine_prefix COMMAND bash ${SONDA_WINE} ${SONDA_WINE_PREFIX} --make-prefix)
set_tests_properties(windows_wine_prefix PROPERTIES FIXTURES_SETUP wine LABELS windows_wine_prefix
                                                    TIMEOUT 300)

# Cross build of the Windows programs with Debian's mingw-w64, 64-bit:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The -posix compilers: their C++ library has std::thread and the helper
# thread's mutexes (winpthreads); the -win32 ones have neither. Everything is
# linked in (-static): the programs need no DLL but the system's, so that
# a .exe copied into a working folder runs there as it is.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(sonda_mingw x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${sonda_mingw}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${sonda_mingw}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${sonda_mingw}-windres)
find_program(CMAKE_AR NAMES ${sonda_mingw}-gcc-ar-posix ${sonda_mingw}-ar)
find_program(CMAKE_RANLIB NAMES ${sonda_mingw}-gcc-ranlib-posix ${sonda_mingw}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${sonda_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

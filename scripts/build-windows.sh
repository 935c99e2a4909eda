#!/usr/bin/env bash
# Builds the Windows programs with Debian's mingw-w64 and their zip,
# build-windows/sonda-VERSION-windows-x86_64.zip (cmake/windows_zip.cmake):
# static 64-bit .exe files, README.txt and LICENSE. Installs the cross
# compiler when missing (scripts/setup-debian.sh, as root). The tests of the
# Windows build, under wine, are part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DSONDA_TESTS=OFF >/dev/null
cmake --build build-windows -j"$(nproc)"
ls build-windows/sonda-*-windows-x86_64.zip

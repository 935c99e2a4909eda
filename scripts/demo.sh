#!/usr/bin/env bash
# Builds every program (those `cmake --install build` installs, listed in
# cmake/packaging.cmake, and the project's base writer sonda-mkbase),
# writes a small demo base with the writer and audits it with sonda and
# sonda-scan. The report lands in demo/report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSONDA_TESTS=OFF >/dev/null
# The whole build: whatever program joins the install step is built with it.
cmake --build build -j"$(nproc)"
mkdir -p demo
build/sonda-mkbase demo DEMO --records 500 --inactive 5 --deleted 3 --unused 2 --seed 7
build/sonda demo/DEMO demo/report.txt VER=100
echo
echo "Report written to demo/report.txt:"
head -n 12 demo/report.txt
echo
echo "sonda-scan demo/DEMO:"
build/sonda-scan demo/DEMO

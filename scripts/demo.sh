#!/usr/bin/env bash
# Builds sonda, writes a small demo base with the project's own base writer
# and audits it. The report lands in demo/report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSONDA_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target sonda sonda-mkbase
mkdir -p demo
build/sonda-mkbase demo DEMO --records 500 --inactive 5 --deleted 3 --unused 2 --seed 7
build/sonda demo/DEMO demo/report.txt VER=100
echo
echo "Report written to demo/report.txt:"
head -n 12 demo/report.txt

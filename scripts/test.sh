#!/usr/bin/env bash
# Builds sonda and runs every test: the normal build, the install and package
# check, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for a bounded time
# (FUZZ_SECONDS, default 60; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh clang
jobs=$(nproc)

passed=0
skipped=0
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300) | tee "$dir/ctest.log"
  # ctest: "100% tests passed, 0 tests failed out of N", skipped ones among the N
  local total skips
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
  skips=$(grep -c '(Skipped)$' "$dir/ctest.log" || true)
  passed=$((passed + ${total:-0} - skips))
  skipped=$((skipped + skips))
}

echo "== normal build"
run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== install, manual page and Debian package"
bash scripts/check-install.sh build-test
echo "== sanitizer build (address, undefined)"
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DSONDA_SANITIZE=ON
if [ "${FUZZ_SECONDS:-60}" -gt 0 ]; then
  echo "== fuzz targets, ${FUZZ_SECONDS:-60} s each"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
echo "sonda: $passed passed, 0 failed, $skipped skipped"

#!/usr/bin/env bash
# Builds sonda and runs every test: the normal build, the install and package
# check, the file layer's and the end-to-end groups again on one processor
# (taskset -c 0: no helper thread is started) and in a build without the
# helper thread (SONDA_BACKGROUND_IO=OFF), the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the groups that run the
# file layer's helper thread (sonda-salvage's reads ahead and writes behind
# among them) and sonda-scan's threads under ThreadSanitizer, the Windows
# programs cross-built with mingw-w64 and their tests under wine
# (headless, a prefix of the build tree's own), then each
# fuzz target for a bounded time (FUZZ_SECONDS, default 60; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
# clang for the fuzz targets; chromium for the tests that open sonda-scan's
# --html page in a real browser (headless, driven over its DevTools pipe);
# mingw-w64, wine and GoogleTest's sources for the Windows build and its
# tests.
bash scripts/setup-debian.sh clang chromium g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  wine wine64 googletest
jobs=$(nproc)

passed=0
skipped=0
# Why each skipped test was skipped, one line per skip of every suite.
reasons=$(mktemp)
trap 'rm -f "$reasons"' EXIT
# run_suite DIR [cmake options] [-- TARGET... ]: with targets, only those are
# built and only their test groups run. With `pinned` set (to a CPU list),
# the tests run pinned to those processors.
pinned=
run_suite() {
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=("$@")
  cmake -S . -B "$dir" "${options[@]}" >/dev/null
  local build=(cmake --build "$dir" -j"$jobs") select=() runner=()
  if [ ${#targets[@]} -gt 0 ]; then
    build+=(--target sonda "${targets[@]}")
    select=(-L "^($(IFS='|'; echo "${targets[*]}"))\$")
  fi
  # Tests pinned to one processor run two at a time, not one per processor
  # of the machine: a dozen sharing one processor starve the readers of the
  # programs they start, and a stop that finds its reader stalled rightly
  # ends without waiting for it.
  local test_jobs=$jobs
  [ -n "$pinned" ] && runner=(taskset -c "$pinned") && test_jobs=2
  "${build[@]}"
  (cd "$dir" && "${runner[@]}" ctest --output-on-failure -j"$test_jobs" --timeout 300 "${select[@]}") |
    tee "$dir/ctest.log"
  # ctest: "100% tests passed, 0 tests failed out of N", skipped ones among the N
  local total skips
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -n 1)
  skips=$(grep -c '(Skipped)$' "$dir/ctest.log" || true)
  passed=$((passed + ${total:-0} - skips))
  skipped=$((skipped + skips))
  bash scripts/skip-reasons.sh "$dir/Testing/Temporary/LastTest.log" >>"$reasons"
}

echo "== normal build"
run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== install, manual page and Debian package"
bash scripts/check-install.sh build-test
# The groups whose runs differ without the helper thread: the file layer's,
# the copies written behind and read ahead (the writer's files, the
# salvage's copies, the export's file), and the end-to-end ones
# (tests/*_test.cc, as e2e_NAME).
one_processor=(files_test files_background_test files_fault_test background_io_test dos_errors_test
  replacement_file_test base_files_test salvage_copy_test salvage_damage_test export_program_test
  export_damage_test)
for test in tests/*_test.cc; do one_processor+=("e2e_$(basename "$test" .cc)"); done
echo "== one processor (taskset -c 0): the file layer's and the end-to-end groups"
pinned=0 run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -- "${one_processor[@]}"
echo "== without the helper thread (SONDA_BACKGROUND_IO=OFF), one processor"
pinned=0 run_suite build-nohelper -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONDA_BACKGROUND_IO=OFF -- \
  "${one_processor[@]}"
echo "== sanitizer build (address, undefined)"
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DSONDA_SANITIZE=ON
echo "== thread sanitizer build (the helper thread's groups, sonda-scan's threads, sonda-salvage's and sonda-export's)"
run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONDA_TSAN=ON -- \
  background_io_test files_background_test files_test replacement_file_test e2e_report_test \
  e2e_faults_test e2e_signals_test e2e_names_test scan_program_test e2e_scan_jobs_test \
  e2e_scan_exit_test e2e_scan_html_test e2e_scan_baseline_test e2e_scan_keeper_test \
  e2e_scan_safety_test ordered_output_test job_window_test progress_bar_test stream_writer_test base_files_test base_writer_test \
  salvage_copy_test salvage_damage_test e2e_salvage_cli_test export_chunks_test export_program_test \
  export_damage_test
echo "== Windows: the programs cross-built with mingw-w64, their tests under wine"
run_suite build-windows-test -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DSONDA_LINUX_BUILD="$PWD/build-test"
if [ "${FUZZ_SECONDS:-60}" -gt 0 ]; then
  echo "== fuzz targets, ${FUZZ_SECONDS:-60} s each"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
echo "sonda: $passed passed, 0 failed, $skipped skipped"
# The skips grouped by reason, the most frequent first.
sort "$reasons" | uniq -c | sort -rn | while read -r count reason; do
  echo "  $count skipped: $reason"
done

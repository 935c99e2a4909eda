#!/usr/bin/env bash
# skip-reasons.sh LOG: why each test that ctest skipped was skipped, one
# line per test, read from the full log of a ctest run
# (BUILD/Testing/Temporary/LastTest.log, which keeps every test's output).
# The reason is the first line of GoogleTest's skip message (the line after
# "FILE:LINE: Skipped"; tests/support/skip_reasons.h words the common ones),
# or what a test script prints after "SKIPPED: " before it exits 77.
set -euo pipefail
awk '
  function flush() {
    if (skipped) print (reason == "" ? "no reason given" : reason)
    skipped = 0; reason = ""; want_next = 0
  }
  /^[0-9]+\/[0-9]+ Test: / { flush(); next }
  want_next { reason = $0; want_next = 0; next }
  !skipped && /: Skipped$/ { skipped = 1; want_next = 1; next }
  !skipped && /^SKIPPED: / { skipped = 1; reason = substr($0, 10); next }
  END { flush() }
' "$1"

#!/usr/bin/env bash
# scripts/fuzz.sh [seconds]: builds the libFuzzer targets with clang in
# build-fuzz (or $SONDA_FUZZ_BUILD) and runs each for the given time (default
# 60 s), starting from its seed corpus in fuzz/corpus/<target>. Any finding
# (a crash, a sanitizer report, a leak, an input that runs longer than 10 s)
# makes the script fail; the input is left in <build>/fuzz-findings/.
# Without clang, or with a clang that has no libFuzzer, it says so and skips.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${SONDA_FUZZ_BUILD:-build-fuzz}
targets=(base_reader attributes command_line scan salvage export)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found; skipping the fuzz targets (apt-get install clang)"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cc"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cc" -o "$probe/probe" >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ cannot link libFuzzer here; skipping the fuzz targets"
  exit 0
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONDA_FUZZ=ON -DSONDA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

findings="$build/fuzz-findings"
mkdir -p "$findings"
failed=()
for target in "${targets[@]}"; do
  max_len=4096
  corpus=fuzz/corpus/$target
  [ "$target" = base_reader ] && max_len=8192  # bases of up to 16 blocks
  # The scan, the salvage and the export take the same input as the base
  # reader, and its seeds.
  [ "$target" = scan ] && max_len=8192 && corpus=fuzz/corpus/base_reader
  [ "$target" = salvage ] && max_len=8192 && corpus=fuzz/corpus/base_reader
  [ "$target" = export ] && max_len=8192 && corpus=fuzz/corpus/base_reader
  # New inputs go to a scratch corpus, not into the committed seeds.
  work="$probe/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -artifact_prefix="$findings/$target-" -print_final_stats=1 \
      "$work" "$corpus" >"$findings/$target.log" 2>&1; then
    failed+=("$target")
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$findings/$target.log" || true
  fi
  grep -E "^Done|stat::number_of_executed_units" "$findings/$target.log" | head -2 || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]} (inputs and logs in $findings)"
  exit 1
fi
echo "fuzz.sh: no findings"

#!/usr/bin/env bash
# Builds the fuzzers (clang) and runs each for a bounded time, starting from the
# seed corpus in fuzz/corpus. Usage: fuzz/run.sh [seconds per fuzzer] [fuzzer...]
# New inputs that widen coverage go to build/fuzz/work/<fuzzer>, so the seeds in
# the repository stay as they are; a failing input is written to build/fuzz/crashes.
# TALVORN_FUZZ_CXX names another clang than the fuzz preset's clang++-14.
# Each fuzzer's scratch files go to a directory of its own, build/fuzz/tmp/<fuzzer>
# (its TMPDIR), which is removed when the script ends, however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
fuzzers=("$@")
[ "${#fuzzers[@]}" -gt 0 ] || fuzzers=(fuzz_line_walk fuzz_escapes fuzz_count_arg fuzz_compare fuzz_whole_edit)

cmake --preset fuzz ${TALVORN_FUZZ_CXX:+"-DCMAKE_CXX_COMPILER=$TALVORN_FUZZ_CXX"} >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/crashes
scratch="$PWD/build/fuzz/tmp"
# A run can leave files without any rights behind, so they get rights back first.
remove_scratch() { [ ! -e "$scratch" ] || { chmod -R u+rwx "$scratch" && rm -rf "$scratch"; }; }
remove_scratch
trap remove_scratch EXIT
for fuzzer in "${fuzzers[@]}"; do
  mkdir -p "build/fuzz/work/$fuzzer" "$scratch/$fuzzer"
  echo "== $fuzzer for $seconds s"
  set +e
  TMPDIR="$scratch/$fuzzer" "build/fuzz/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/crashes/$fuzzer-" "build/fuzz/work/$fuzzer" "fuzz/corpus/$fuzzer" 2>&1 |
    grep -E '^(Done|stat::number_of_executed_units|==[0-9]+==ERROR|promise broken|SUMMARY)'
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    echo "$fuzzer failed (exit code $status); the input is in build/fuzz/crashes"
    exit 1
  fi
done

#!/usr/bin/env bash
# Long fuzzing runs (not part of the test suite; see docs/RELIABILITY.md):
# builds the fuzz targets as scripts/test.sh does (clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, build/fuzz) and runs each, one after the
# other, for SECONDS (default 600) from its committed seed corpus, in a work
# folder of its own under build/fuzz-runs. Prints, for each target, the runs,
# the coverage and the features libFuzzer reached, and whether it crashed
# (a crash leaves its input in the work folder).
#
#   bash scripts/fuzz.sh [SECONDS]
#
# Eleven targets of ten minutes take one core for 110 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}

bash scripts/deps.sh
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUEN_FUZZ=ON \
  -DQUEN_BUILD_APP=OFF -DQUEN_BUILD_SIM=OFF -DQUEN_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined" -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined" >/dev/null

# Each registered fuzz test names its program and its seed corpus.
targets=$(ctest --test-dir "$root/build/fuzz" -L fuzz --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    cmd = t["command"]
    # cmake -E env ASAN_OPTIONS=... sh -c "... exec \"$0\" ... WORK CORPUS" PROGRAM
    script, program = cmd[-2], cmd[-1]
    corpus = script.rsplit("\x27", 2)[-2]
    print("%s\t%s\t%s" % (t["name"], program, corpus))
')
cmake --build "$root/build/fuzz" -j 2 --target $(cut -f1 <<<"$targets")

runs=$root/build/fuzz-runs
mkdir -p "$runs"
failed=0
while IFS=$'\t' read -r name program corpus; do
  work=$runs/$name
  rm -rf "$work"
  mkdir -p "$work"
  log=$work.log
  status=ok
  if ! "$program" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work" "$corpus" >"$log" 2>&1; then
    status=CRASHED
    failed=1
  fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$done_line")
  ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$done_line")
  total=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -n 1)
  printf '%-32s runs %-12s cov %-6s ft %-7s %s\n' "$name" "${total:-?}" "${cov:-?}" "${ft:-?}" "$status"
done <<<"$targets"
exit $failed

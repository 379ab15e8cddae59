#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs
#   1. the normal build (unit, end-to-end and simulator tests),
#   2. the Windows build (scripts/windows.sh): its unit tests and its
#      end-to-end tests under Wine,
#   3. the packages (scripts/package.sh, from the two builds above): the
#      Debian package installed on this machine, tried and removed again;
#      the Windows installer installed, tried and uninstalled under Wine,
#   4. the AddressSanitizer + UndefinedBehaviorSanitizer build: every unit
#      test, and the end-to-end tests labelled e2e-sanitizers (the chaos run,
#      many devices at once and the hostile scenario: tests/e2e/QuenE2E.cmake),
#   5. the libFuzzer targets (clang), each for a fixed number of runs.
# Any failure or sanitizer report fails the run.
#
# The Windows, sanitizer and fuzz builds are made at the lowest priority
# while the normal build's tests run (those spend most of their time
# waiting for the program under test), so that the suite keeps within its
# hour on two cores; their output goes to build/other-builds.log. The tests
# that measure time (label e2e-quiet: stalls, a request within a second)
# run once those builds are done.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1

run_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$root/build/$dir" -j "$jobs"
}

# Every test runs once; the end-to-end tests after the others.
run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 900 -LE 'e2e|package'
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 900 -L e2e
}

other_builds() {
  bash scripts/windows.sh
  run_build asan -DCMAKE_BUILD_TYPE=Debug -DQUEN_SANITIZE=ON -DQUEN_BENCH=OFF
  CC=clang CXX=clang++ run_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUEN_FUZZ=ON \
    -DQUEN_BUILD_APP=OFF -DQUEN_BUILD_SIM=OFF -DQUEN_BENCH=OFF \
    -DCMAKE_C_FLAGS="-fsanitize=address,undefined" -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined"
}

# Run as "test.sh --other-builds" by the suite itself, in a process group of
# its own (so that a failing suite can end it and its compilers together).
if [ "${1:-}" = --other-builds ]; then
  renice -n 19 -p $$ >/dev/null
  other_builds
  exit 0
fi

bash scripts/deps.sh

echo "== normal build"
run_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== the Windows, sanitizer and fuzz builds begin (build/other-builds.log)"
mkdir -p "$root/build"
setsid bash "$root/scripts/test.sh" --other-builds >"$root/build/other-builds.log" 2>&1 &
builds=$!
trap 'kill -- -$builds 2>/dev/null || true' EXIT
# Meanwhile every test of the normal build but those that measure time.
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 900 -LE 'e2e|package'
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 900 -L e2e -LE e2e-quiet

echo "== waiting for the Windows, sanitizer and fuzz builds"
if ! wait $builds; then
  tail -n 60 "$root/build/other-builds.log"
  echo "test.sh: the Windows, sanitizer or fuzz build failed (build/other-builds.log)" >&2
  exit 1
fi
trap - EXIT
grep -E '^windows: ' "$root/build/other-builds.log" || true

echo "== the normal build's tests that measure time, with nothing beside them"
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 900 -L e2e-quiet

echo "== Windows build (MinGW-w64): its unit and end-to-end tests under Wine"
run_tests build/windows

echo "== packages (into dist/), their install tests"
bash scripts/package.sh
ctest --test-dir build/release --output-on-failure --timeout 900 -L package
ctest --test-dir build/windows --output-on-failure --timeout 900 -L package

echo "== sanitizer build: its tests"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -LE 'e2e|package'
# One at a time: the chaos run's stall bound assumes the two cores are not
# shared with a second sanitized program and its display.
ctest --test-dir build/asan --output-on-failure --timeout 900 -L e2e-sanitizers

echo "== fuzz targets"
ctest --test-dir build/fuzz --output-on-failure -L fuzz --timeout 900

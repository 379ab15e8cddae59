#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs
#   1. the normal build (unit, end-to-end and simulator tests),
#   2. the Windows build (scripts/windows.sh): its unit tests and its
#      end-to-end tests under Wine,
#   3. the packages (scripts/package.sh, from the two builds above): the
#      Debian package installed on this machine, tried and removed again;
#      the Windows installer installed, tried and uninstalled under Wine,
#   4. the AddressSanitizer + UndefinedBehaviorSanitizer build: every unit
#      test, and the end-to-end tests labelled e2e-sanitizers (the chaos run
#      and one of each kind of window work: tests/e2e/QuenE2E.cmake),
#   5. the libFuzzer targets (clang), each for a fixed number of runs.
# Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/deps.sh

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

echo "== normal build"
run_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests build/release

echo "== Windows build (MinGW-w64), its unit and end-to-end tests under Wine"
bash scripts/windows.sh
run_tests build/windows

echo "== packages (into dist/), their install tests"
bash scripts/package.sh
ctest --test-dir build/release --output-on-failure --timeout 900 -L package
ctest --test-dir build/windows --output-on-failure --timeout 900 -L package

echo "== sanitizer build"
run_build asan -DCMAKE_BUILD_TYPE=Debug -DQUEN_SANITIZE=ON -DQUEN_BENCH=OFF
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -LE 'e2e|package'
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -L e2e-sanitizers

echo "== fuzz targets"
CC=clang CXX=clang++ run_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUEN_FUZZ=ON \
  -DQUEN_BUILD_APP=OFF -DQUEN_BUILD_SIM=OFF -DQUEN_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined" -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined"
ctest --test-dir build/fuzz --output-on-failure -L fuzz --timeout 900

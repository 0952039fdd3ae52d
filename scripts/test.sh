#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# programs in a normal build with the end-to-end runs under Xvfb, the unit
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, every fuzz
# target briefly. After each run it says how many tests were skipped and why
# (the UPnP and two-player tests need root and network namespaces), and it
# ends with the totals and the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
passed_total=0
skipped_total=0
stage_times=""
stage_start=$SECONDS
# Every skipped test with its reason, for the summary at the end.
skip_list=$(mktemp)
trap 'rm -f "$skip_list"' EXIT
# Closes the stage that began at stage_start under the name $1.
stage_done() {
  stage_times+="$(printf '  %-36s %4d s' "$1" $((SECONDS - stage_start)))"$'\n'
  stage_start=$SECONDS
}
stage_done "install"

# Runs ctest in build folder $1 with the remaining arguments, then prints the
# skipped tests with the reason each gave. Stops the script when a test failed.
run_ctest() {
  local dir=$1
  shift
  local out
  out=$(mktemp)
  local rc=0
  (cd "$dir" && ctest "$@") 2>&1 | tee "$out" || rc=$?
  local total skipped
  total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$out" | tail -n 1)
  skipped=$(grep -c '\*\*\*Skipped' "$out" || true)
  echo "Skipped in $dir: ${skipped} of ${total:-?} tests"
  if [ "$skipped" -gt 0 ]; then
    python3 scripts/skipped_tests.py "$out" "$dir/Testing/Temporary/LastTest.log" | tee -a "$skip_list"
  fi
  rm -f "$out"
  if [ "$rc" -ne 0 ]; then
    exit "$rc"
  fi
  passed_total=$((passed_total + ${total:-0} - skipped))
  skipped_total=$((skipped_total + skipped))
}

# The programs (and the benchmarks, built so they keep building): the
# end-to-end runs and the source checks. The unit tests run once, below, where
# the sanitizers watch them. This build compiles each file on its own, as
# ./scripts/play.sh does, with warnings as errors: what players build is what
# CI compiled (a unity build would hide an include a file forgot). Light
# optimisation and no debug information: these programs only have to run the
# game as players do. build/ stays the optimised one of play.sh.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_UNITY_BUILD=OFF -DINKCLASH_WERROR=ON -DINKCLASH_UNIT_TESTS=OFF >/dev/null
cmake --build build-test -j"$jobs"
stage_done "build (programs, benchmarks)"
run_ctest build-test --output-on-failure -j"$jobs" --timeout 600
stage_done "end-to-end runs"
# The solo match's survival figures (scripted players, many seeds, no window):
# how long a player who stands still lasts, and a kiting player's median.
./build-test/bench/sim_bench --benchmark_filter=BM_solo_survival
stage_done "survival figures"

# Line tables are enough for the sanitizers' stack traces and build faster. A
# unity build (a few source files per compile, so the headers they share are
# read once): the game's files share many.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
  -DCMAKE_UNITY_BUILD=ON -DINKCLASH_SANITIZE=ON -DINKCLASH_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
stage_done "build (unit tests, sanitizers)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest build-asan --output-on-failure -j"$jobs" -LE e2e --timeout 900
stage_done "unit tests (sanitizers)"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# Every fuzz target (fuzz/, built with clang, libFuzzer and both sanitizers
# into build-fuzz/) for a short while on its seeds and on what earlier runs
# kept: an input that crashes, trips a sanitizer, takes over a second or
# needs over 512 MB fails the run. One line per target.
./scripts/fuzz.sh 15
stage_done "fuzz targets (built, 15 s each)"
passed_total=$((passed_total + $(ls fuzz/*_fuzz.cpp | wc -l)))

# The other platforms: the Windows program cross-built and run under wine, the
# page built with emscripten and played in headless Chromium. Their libraries
# are cached outside the checkout, so only a cold machine builds them.
INKCLASH_NATIVE_BUILD=build-test ./scripts/test-windows.sh
stage_done "Windows build and wine runs"
passed_total=$((passed_total + 2))
./scripts/test-browser.sh
stage_done "browser build and Chromium tests"
passed_total=$((passed_total + 1))

echo "All tests passed."
echo "Tests: ${passed_total} passed, 0 failed, ${skipped_total} skipped"
if [ -s "$skip_list" ]; then
  echo "Skipped, and why:"
  cat "$skip_list"
fi
echo "Time of each stage:"
printf '%s' "$stage_times"

#!/usr/bin/env bash
# Runs every fuzz target (fuzz/) for SECONDS each, side by side on the
# machine's cores, starting from the seeds in tests/fuzz/corpus/<target>/ and
# the inputs earlier runs kept in build-fuzz/fuzz-corpus/<target>/. Builds the
# targets first when needed (clang, libFuzzer, AddressSanitizer, UBSan, in
# build-fuzz/). An input counts as a crash when it crashes, trips a sanitizer,
# takes over 1 s or needs over 512 MB; the target then starts again for the
# time left, and the input is kept in build-fuzz/fuzz-artifacts/<target>/.
# Prints one line per target and exits non-zero when any target crashed.
#
#   scripts/fuzz.sh SECONDS [TARGET...]     e.g. scripts/fuzz.sh 600 peer_messages
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
./scripts/install-deps.sh

build=build-fuzz
jobs=$(nproc)
if [ ! -f "$build/CMakeCache.txt" ]; then
  # Line tables for the sanitizers' reports; light optimisation, as the
  # sanitizer build of the unit tests.
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_UNITY_BUILD=ON -DINKCLASH_FUZZ=ON -DINKCLASH_BUILD_TESTS=OFF \
    -DINKCLASH_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" --target fuzz_targets >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    t=$(basename "$f" _fuzz.cpp)
    targets+=("$t")
  done
fi

# A smaller quarantine than the default 256 MB: the 512 MB an input may use is
# counted on the whole process.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

logs=$(mktemp -d)
# The targets' scratch files (database files, unpacked archives) live in
# memory where the system offers it: a database target spends most of its
# time waiting for the disk otherwise.
scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/inkclash-fuzz.XXXXXX")
trap 'rm -rf "$logs" "$scratch"' EXIT
export TMPDIR=$scratch

# Fuzzes target $1 for $seconds, starting again after each crash for the
# time left; writes its summary line to $logs/$1.line and its output to
# $logs/$1.log.
fuzz_one() {
  local t=$1
  local program=$build/fuzz/${t}_fuzz
  local seeds=tests/fuzz/corpus/$t
  local work=$build/fuzz-corpus/$t
  local artifacts=$build/fuzz-artifacts/$t
  mkdir -p "$work" "$artifacts" "$seeds"
  rm -f "$artifacts"/report-*.txt
  local dict=()
  [ -f "tests/fuzz/dict/$t.dict" ] && dict=(-dict="tests/fuzz/dict/$t.dict")
  local start=$SECONDS executions=0 crashes=0 cov=0 ft=0 corpus=0
  while :; do
    local left=$((seconds - (SECONDS - start)))
    [ "$left" -ge 1 ] || break
    local rc=0
    "$program" -max_total_time="$left" -timeout=1 -rss_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${dict[@]}" "$work" "$seeds" >>"$logs/$t.log" 2>&1 || rc=$?
    local n
    n=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$logs/$t.log" | tail -n 1)
    # A crash ends the run before the final stats; its last status line counts then.
    [ -n "$n" ] || n=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$logs/$t.log" | tail -n 1)
    executions=$((executions + ${n:-0}))
    local stats
    stats=$(grep -E '^#[0-9]+.*cov: ' "$logs/$t.log" | tail -n 1 || true)
    if [ -n "$stats" ]; then
      cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$stats")
      ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$stats")
      corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$stats")
    fi
    if [ "$rc" -eq 0 ]; then
      break
    fi
    crashes=$((crashes + 1))
    # The report of the crash, for the summary below.
    mv "$logs/$t.log" "$artifacts/report-$crashes.txt"
  done
  echo "$t executions=$executions crashes=$crashes cov=$cov ft=$ft corpus=$corpus seconds=$((SECONDS - start))" \
    >"$logs/$t.line"
}
export -f fuzz_one
export build seconds logs

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {}

failed=0
for t in "${targets[@]}"; do
  if [ -f "$logs/$t.line" ]; then
    cat "$logs/$t.line"
    grep -q ' crashes=0 ' "$logs/$t.line" || failed=1
  else
    echo "$t executions=0 crashes=1 (did not run)"
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "Fuzzing found crashes: the inputs and reports are in $build/fuzz-artifacts/<target>/" >&2
  # The first report of each target that crashed: what went wrong, where in
  # the project's own code, and the input that did it.
  for t in "${targets[@]}"; do
    r=$build/fuzz-artifacts/$t/report-1.txt
    [ -f "$r" ] || continue
    echo "---- $t ($r)" >&2
    grep -E 'ERROR:|SUMMARY:|runtime error|Test unit written' "$r" | head -n 6 >&2 || true
    grep -E '^ +#[0-9]+ 0x.* /.*/(src|server|fuzz)/' "$r" | head -n 8 >&2 || true
  done
  exit 1
fi

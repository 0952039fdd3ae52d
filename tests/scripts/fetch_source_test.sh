#!/usr/bin/env bash
# scripts/fetch-source.sh against a stand-in for apt: an archive whose newest
# version lacks files, a flaky connection, a corrupted download, and an
# archive with no version whole.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
FAKE=$T/bin ARCHIVE=$T/archive
mkdir -p "$FAKE" "$ARCHIVE"
export ARCHIVE

# The archive: ARCHIVE/<version>/<file> is served; ARCHIVE/<version>.index
# lists "sha256 name" as apt's index knows it (also for files not served).
add_version() { # add_version VERSION: the three files of a source version
  local v=$1 d=$ARCHIVE/$1
  mkdir -p "$d"
  echo "upstream 1.0" > "$d/demo_1.0.orig.tar.xz"
  echo "dsc $v" > "$d/demo_$v.dsc"
  echo "patches $v" > "$d/demo_$v.debian.tar.xz"
  (cd "$d" && sha256sum -- *) | awk '{ print $1, $2 }' > "$ARCHIVE/$v.index"
}

cat > "$FAKE/apt-cache" <<'SH'
#!/usr/bin/env bash
[ "$1" = showsrc ] && [ "$2" = demo ] || exit 100
for idx in "$ARCHIVE"/*.index; do
  v=$(basename "$idx" .index)
  printf 'Package: demo\nVersion: %s\nChecksums-Sha256:\n' "$v"
  awk '{ print " " $1, 10, $2 }' "$idx"
  printf '\n'
done
SH
cat > "$FAKE/apt-get" <<'SH'
#!/usr/bin/env bash
# apt-get source --download-only ... demo=VERSION, into the working folder.
want=${!#}; v=${want#demo=}
[ -d "$ARCHIVE/$v" ] || { echo "E: no version $v"; exit 100; }
flaky=$ARCHIVE/flaky-$v
if [ -f "$flaky" ] && [ "$(cat "$flaky")" -gt 0 ]; then
  echo $(( $(cat "$flaky") - 1 )) > "$flaky"
  echo "Err:1 http://archive demo $v (tar)"; echo "  Connection timed out"; exit 100
fi
rc=0
while read -r _ name; do
  if [ -f "$ARCHIVE/$v/$name" ]; then cp "$ARCHIVE/$v/$name" .
  else echo "E: Failed to fetch http://archive/pool/$(echo "$name" | sed 's/+/%2b/g')  404  Not Found"; rc=100; fi
done < "$ARCHIVE/$v.index"
exit $rc
SH
chmod +x "$FAKE/apt-cache" "$FAKE/apt-get"
export PATH=$FAKE:$PATH FETCH_SOURCE_PAUSE=0

failures=0
check() { # check WHAT CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
fetch() { # fetch ARGS...: runs the script into a fresh folder, keeping output and code
  rm -rf "$T/out" && mkdir -p "$T/out"
  code=0
  "$ROOT/scripts/fetch-source.sh" "$@" demo "$T/out" > "$T/stdout" 2> "$T/stderr" || code=$?
}
has() { [ -f "$T/out/$1" ]; }
says() { grep -qF -- "$2" "$T/$1"; }

add_version 1.0-1
add_version 1.0-1+deb12u1
add_version 1.0-1~bpo1
# The newest version's .dsc and patches are listed but not served.
rm "$ARCHIVE/1.0-1+deb12u1/demo_1.0-1+deb12u1.dsc" "$ARCHIVE/1.0-1+deb12u1/demo_1.0-1+deb12u1.debian.tar.xz"

fetch
check "an incomplete newest version gives way to the next one" \
  test "$code" -eq 0 -a "$(cat "$T/stdout")" = "fetch-source: demo 1.0-1"
check "the whole version's files are delivered" has demo_1.0-1.dsc
check "... with its patches and upstream tarball" has demo_1.0-1.debian.tar.xz
check "the log names the incomplete version" says stderr "demo 1.0-1+deb12u1 is incomplete"
check "no working folder is left behind" test ! -e "$T/out/.fetch-demo"

fetch --orig-only
check "with only the tarball needed, the newest version serves" \
  test "$code" -eq 0 -a "$(cat "$T/stdout")" = "fetch-source: demo 1.0-1+deb12u1"
check "only the tarball is delivered" test "$(ls "$T/out")" = demo_1.0.orig.tar.xz

# A flaky connection: two time-outs, then the files.
echo 2 > "$ARCHIVE/flaky-1.0-1"
fetch
check "time-outs are tried again" test "$code" -eq 0 -a "$(cat "$T/stdout")" = "fetch-source: demo 1.0-1"
check "each new try is told" says stderr "trying again"

# A download that does not match apt's checksum is not taken.
echo "tampered" > "$ARCHIVE/1.0-1/demo_1.0-1.debian.tar.xz"
fetch
check "a corrupted file gives way to the next older version (1.0-1~bpo1 < 1.0-1)" \
  test "$code" -eq 0 -a "$(cat "$T/stdout")" = "fetch-source: demo 1.0-1~bpo1"
rm -rf "$ARCHIVE/1.0-1~bpo1" "$ARCHIVE/1.0-1~bpo1.index"
fetch
check "with no version whole the fetch fails" test "$code" -ne 0
check "the failure names the package and the file" says stderr "no version of demo could be fetched whole"
check "... with the file that was wrong" says stderr "1.0-1: demo_1.0-1.debian.tar.xz"
check "... and the newest version's missing files" says stderr "demo_1.0-1+deb12u1.dsc"
check "nothing half-fetched is delivered" test -z "$(ls -A "$T/out")"

# A connection that never comes back gives up after the set number of tries.
add_version 1.0-1 && echo 100 > "$ARCHIVE/flaky-1.0-1"
FETCH_SOURCE_TRIES=3 fetch
check "a lasting time-out fails after the tries" says stderr "not fetched after 3 tries"
check "... and only three downloads were made" test "$(cat "$ARCHIVE/flaky-1.0-1")" -eq 97

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"

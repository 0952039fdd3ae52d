#!/usr/bin/env bash
# Downloads one Debian source package into a folder, taking the newest version
# the archive serves whole: the versions apt knows are tried newest first, and
# a version with a file the archive does not have (a security update whose
# .dsc is not published yet, say) gives way to the next. Every file is checked
# against the checksum apt's index gives for it.
#
# A download that fails for a passing reason (a time-out, a reset) is tried
# again a few times before that version counts as unavailable.
#
# Usage: scripts/fetch-source.sh [--orig-only] PACKAGE FOLDER
#   --orig-only   only the upstream tarball is fetched (for builds that do
#                 not apply Debian's patches)
# Prints "fetch-source: PACKAGE VERSION" when done. Exits 1, naming the files
# of each version that could not be fetched, when no version is whole.
#
# Environment: FETCH_SOURCE_TRIES (downloads per version, default 4),
# FETCH_SOURCE_PAUSE (seconds before the first new try, doubled each time,
# default 2).
set -euo pipefail
orig_only=0
if [ "${1:-}" = --orig-only ]; then orig_only=1; shift; fi
[ $# -eq 2 ] || { echo "usage: $0 [--orig-only] PACKAGE FOLDER" >&2; exit 2; }
pkg=$1 dest=$2
tries=${FETCH_SOURCE_TRIES:-4}
pause=${FETCH_SOURCE_PAUSE:-2}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# Every version of the source package PACKAGE apt knows, newest first.
versions_newest_first() {
  local v i sorted=()
  while read -r v; do
    [ -n "$v" ] || continue
    i=0
    while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$v"; do i=$((i + 1)); done
    sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
  done < <(apt-cache showsrc "$pkg" 2>/dev/null |
             awk -v p="$pkg" '/^Package: / { cur = $2 } /^Version: / && cur == p { print $2 }' | sort -u)
  printf '%s\n' "${sorted[@]}"
}

# "sha256 name" for each file of version $1, from apt's index.
files_of() {
  apt-cache showsrc "$pkg" 2>/dev/null | awk -v p="$pkg" -v want="$1" '
    /^$/ { cur = ""; ver = ""; grab = 0; next }
    /^Package: / { cur = $2 }
    /^Version: / { ver = $2 }
    /^Checksums-Sha256:/ { grab = 1; next }
    /^[^ ]/ { grab = 0 }
    grab && cur == p && ver == want && !seen[$3]++ { print $1, $3 }'
}

# Whether a file is one this fetch must deliver.
needed() {
  [ $orig_only -eq 0 ] && return 0
  case $1 in *.orig.tar.*.asc) return 1 ;; *.orig.tar.*) return 0 ;; *) return 1 ;; esac
}

report=()
mapfile -t versions < <(versions_newest_first)
if [ ${#versions[@]} -eq 0 ]; then
  echo "fetch-source: apt knows no source package $pkg (are deb-src entries in the apt sources?)" >&2
  exit 1
fi
for ver in "${versions[@]}"; do
  mapfile -t files < <(files_of "$ver")
  [ ${#files[@]} -gt 0 ] || { report+=("  $ver: apt lists no files"); continue; }
  work=$dest/.fetch-$pkg
  attempt=1 wait_s=$pause
  while :; do
    rm -rf "$work" && mkdir -p "$work"
    log=$(cd "$work" && apt-get source --download-only -q -o Acquire::Retries=2 "$pkg=$ver" 2>&1) || true
    missing=()
    for line in "${files[@]}"; do
      sum=${line%% *} name=${line#* }
      needed "$name" || continue
      if [ ! -f "$work/$name" ] || [ "$(sha256sum "$work/$name" | cut -d' ' -f1)" != "$sum" ]; then
        missing+=("$name")
      fi
    done
    [ ${#missing[@]} -eq 0 ] && break
    # A file the archive answers "not found" for stays missing: no new try.
    gone=1
    for name in "${missing[@]}"; do
      grep -F "$(printf '%s' "$name" | sed 's/+/%2b/g; s/~/%7e/g')" <<<"$log" | grep -q ' 404 ' ||
        grep -F "$name" <<<"$log" | grep -q ' 404 ' || gone=0
    done
    if [ $gone -eq 1 ] || [ "$attempt" -ge "$tries" ]; then break; fi
    echo "fetch-source: $pkg $ver: ${missing[*]} not fetched, trying again in ${wait_s} s" >&2
    sleep "$wait_s"
    attempt=$((attempt + 1)) wait_s=$((wait_s * 2))
  done
  if [ ${#missing[@]} -eq 0 ]; then
    for line in "${files[@]}"; do
      name=${line#* }
      if needed "$name"; then mv -f "$work/$name" "$dest/"; fi
    done
    rm -rf "$work"
    echo "fetch-source: $pkg $ver"
    exit 0
  fi
  rm -rf "$work"
  why="not served"; [ $gone -eq 1 ] || why="not fetched after $attempt tries"
  report+=("  $ver: ${missing[*]} ($why)")
  [ "$ver" = "${versions[-1]}" ] || echo "fetch-source: $pkg $ver is incomplete in the archive (${missing[*]}); trying an older version" >&2
done
echo "fetch-source: no version of $pkg could be fetched whole:" >&2
printf '%s\n' "${report[@]}" >&2
exit 1

#!/usr/bin/env bash
# Starts the real game under Xvfb: the window must be 1280 x 720 and captioned
# "Inkclash"; closing it ends the program with status 0, and so does SIGTERM.
set -euo pipefail
build=${1:?build dir}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export INKCLASH_DATA_DIR=$data XDG_DATA_HOME=$data/xdg HOME=$data
export INKCLASH_WEBSITE_URL=http://127.0.0.1:9  # no web site here: the update check finds nothing
# The database's mirror copies follow these too; keep them in the scratch folder.
unset TEMP APPDATA ProgramData || true

run() {
  xvfb-run -a -n $((300 + RANDOM % 400)) -s "-screen 0 1600x900x24" bash -c '
    set -eu
    build=$1; how=$2
    "$build/inkclash" > "$INKCLASH_DATA_DIR/out.txt" 2>&1 &
    pid=$!
    win=""
    for _ in $(seq 50); do
      win=$(xdotool search --pid $pid --onlyvisible --name "^Inkclash$" 2>/dev/null | head -n1 || true)
      [ -n "$win" ] && break
      sleep 0.1
    done
    [ -n "$win" ] || { echo "no window captioned Inkclash"; kill $pid; exit 1; }
    geo=$(xdotool getwindowgeometry "$win" | sed -n "s/.*Geometry: //p")
    [ "$geo" = "1280x720" ] || { echo "window is $geo, not 1280x720"; kill $pid; exit 1; }
    sleep 1
    kill -0 $pid || { echo "the game ended by itself"; cat "$INKCLASH_DATA_DIR/out.txt"; exit 1; }
    if [ "$how" = close ]; then "$build/close_window" "$win"; else kill -TERM $pid; fi
    for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "still running after $how"; kill -9 $pid; exit 1; fi
    wait $pid
  ' _ "$build" "$1"
}

# Each run on its own line: under set -e a failure in front of && would be ignored.
run close
echo "window close: exit 0"
run term
echo "SIGTERM: exit 0"

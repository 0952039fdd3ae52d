#!/usr/bin/env bash
# Pictures of the real program for the README: starts the game under Xvfb with
# a scratch data folder, drives it to each main screen with clicks and keys,
# and writes PNGs to docs/screenshots/. Rerun it whenever a screen changes.
# Usage: scripts/screenshots.sh [build dir, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$root/docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INKCLASH_DATA_DIR=$work/data XDG_DATA_HOME=$work/xdg HOME=$work
export INKCLASH_LOBBY_URL=http://127.0.0.1:9/lobby INKCLASH_RELAY_URL=off  # offline: the stand-in rankings show
unset TEMP APPDATA ProgramData || true
export SHOTS_OUT=$out SHOTS_BUILD=$build SHOTS_LIB=$root/tests/e2e/lib/driver.sh

cat > "$work/session.sh" <<'SESSION'
set -euo pipefail
. "$SHOTS_LIB"
shot() { game_shot "$SHOTS_OUT/$1.png"; echo "wrote $SHOTS_OUT/$1.png"; }
GAME_LOG=/dev/null game_start "$SHOTS_BUILD"

# Two profiles, so the list shows more than one row.
for name in Mira Theo; do
  game_click 640 642; game_type "$name"; game_key Return; game_click 640 429; sleep 0.8
  game_click 808 30; sleep 0.8
done
game_move 640 300
shot profiles
game_click 640 169; game_click 640 429; sleep 0.8
game_move 700 300
shot menu

# The studio: a small fighter drawn over the starter art.
game_click 388 30; sleep 0.8
game_key c
game_click 667 341                      # red
game_drag 530 320 590 320; game_drag 590 320 590 380; game_drag 590 380 530 380; game_drag 530 380 530 320
game_click 727 311                      # blue
game_drag 560 380 540 430; game_drag 560 380 580 430
game_click 415 352; game_key c; game_click 697 341
game_drag 510 370 610 370; game_drag 560 320 560 420
game_click 415 316
shot studio

# The ready card (the profile's first match: the line on bombers and doctors shows), then a running match.
game_click 880 665; sleep 0.5
shot ready
game_key space; sleep 1.2
game_hold 700 250 1.5
shot match
game_key Escape; game_click 640 434; sleep 0.8

game_click 976 30; sleep 0.8; game_move 640 600; shot shop
game_click 556 30; sleep 0.8; shot leaderboard
game_click 472 30; sleep 0.8; shot artpass
game_click 640 30; sleep 0.8; shot settings
game_close "$SHOTS_BUILD"
SESSION
xvfb-run -a -n $((300 + RANDOM % 400)) -s "-screen 0 1600x900x24" bash "$work/session.sh"

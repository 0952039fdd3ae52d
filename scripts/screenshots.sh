#!/usr/bin/env bash
# Pictures of the real program for the README: starts the game under Xvfb with
# a scratch data folder, drives it to each screen with clicks, keys and the
# developer console, and writes PNGs to docs/screenshots/. Before a picture is
# written its pixels are checked to show the screen it is named after (the
# active tab, a panel's colour, the veil of an overlay); a picture that shows
# anything else stops the run with the pixel that was wrong. With --check the
# pictures go to a scratch folder and only the checks count: the end-to-end
# tests run it so, and the committed pictures stay as they are.
# Rerun it whenever a screen changes.
# Usage: scripts/screenshots.sh [--check] [build dir, default build]
set -euo pipefail
check_only=0
if [ "${1:-}" = "--check" ]; then
  check_only=1
  shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# The developer console listens on a fixed port: where we may, the run gets a
# network of its own, so a console of another run cannot answer for this one.
if [ -z "${SHOTS_IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare > /dev/null &&
   unshare --net true 2> /dev/null; then
  args=("$build")
  [ "$check_only" = 1 ] && args=(--check "$build")
  exec env SHOTS_IN_NETNS=1 unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "${args[@]}"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$root/docs/screenshots
if [ "$check_only" = 1 ]; then
  out=${SHOTS_DIR:-$work/shots}  # SHOTS_DIR keeps the checked pictures (and a wrong one) for a look
fi
mkdir -p "$out"
export INKCLASH_DATA_DIR=$work/data XDG_DATA_HOME=$work/xdg HOME=$work
export INKCLASH_LOBBY_URL=http://127.0.0.1:9/lobby INKCLASH_RELAY_URL=off  # offline: the stand-in rankings show
export INKCLASH_WEBSITE_URL=http://127.0.0.1:9      # no update banner
export INKCLASH_DEV_CONSOLE=1 SDL_AUDIODRIVER=dummy
unset TEMP APPDATA ProgramData || true
export SHOTS_OUT=$out SHOTS_BUILD=$build SHOTS_LIB=$root/tests/e2e/lib/driver.sh

cat > "$work/session.sh" <<'SESSION'
set -euo pipefail
. "$SHOTS_LIB"
# shot NAME "X Y R G B"...: waits until every listed window pixel is near its
# colour (the screen named NAME is up), then writes NAME.png; stops the run
# when the screen does not come.
shot() {
  local name=$1 spot x y r g b
  shift
  for spot in "$@"; do
    read -r x y r g b <<< "$spot"
    if ! wait_near "$x" "$y" "$r" "$g" "$b"; then
      echo "the picture '$name' does not show its screen: pixel ($x, $y) is $(game_pixel "$x" "$y"), not near ($r, $g, $b)"
      game_shot "$SHOTS_OUT/$name-wrong.png" || true
      exit 1
    fi
  done
  game_shot "$SHOTS_OUT/$name.png"
  echo "wrote $SHOTS_OUT/$name.png"
}
# The active tab's fill at (X, 20) on the navigation bar.
tab() { echo "$1 20 255 204 0"; }
GAME_LOG=/dev/null game_start "$SHOTS_BUILD"

# Two profiles, so the list shows more than one row; both play in 2-D.
for name in Mira Theo; do
  game_click 640 642; game_type "$name"; game_key Return; game_click 640 429; sleep 0.8
  game_click 808 30; sleep 0.8
done
game_move 640 300
shot profiles "640 642 50 200 100" "640 100 248 248 252"
game_click 640 169; game_click 640 429; sleep 0.8
game_move 700 300
shot menu "$(tab 275)" "1100 650 255 204 0"

# The studio: a small fighter over the starter art, then a projectile of its own.
game_click 388 30; sleep 0.8
game_key c
game_click 697 311                      # red
game_drag 530 320 590 320; game_drag 590 320 590 380; game_drag 590 380 530 380; game_drag 530 380 530 320
game_click 727 311                      # blue
game_drag 560 380 540 430; game_drag 560 380 580 430
game_click 415 352; game_key c          # the projectile: a red ball with a yellow cross
game_click 705 353
for y in 345 355 365 375 385 395; do game_drag 535 "$y" 585 "$y"; done
game_click 705 383
game_drag 535 370 585 370; game_drag 560 345 560 395
game_move 1000 200
shot studio-projectile "$(tab 360)" "410 392 60 120 255" "540 350 230 60 80"
game_click 455 356                      # back to the character
game_move 1000 200
shot studio "$(tab 360)" "370 306 60 120 255" "560 320 230 60 80"
game_click 822 500; sleep 0.5           # Load Preset
shot studio-presets "640 200 245 246 252" "360 20 85 68 0"
game_click 810 216                      # the dialog's corner closes it (Escape would leave the studio too)
game_click 415 568; game_move 1000 200  # Items
shot studio-items "340 538 60 120 255" "700 300 255 255 255"
game_click 385 286                      # back to the character

# The ready card (the profile's first match: the line on bombers and doctors
# shows), a running match with shots flying, the pause menu and a defeat.
game_click 880 665; sleep 0.5
shot ready "360 20 85 68 0"
game_key space; sleep 1.2
game_hold 700 250 1.5
shot match "640 20 248 248 252" "640 700 254 254 255"
game_key Escape
shot pause "640 300 255 255 255" "300 30 105 105 113"
game_click 640 338                      # Resume
WAIT_SECONDS=120 wait_near 640 360 237 210 112 || true  # standing still, the bots win in the end
shot gameover "640 360 237 210 112" "640 250 255 255 255"
game_click 715 422; sleep 0.8           # MENU

game_move 640 690
game_click 976 30; sleep 0.8; game_move 640 690; shot shop "950 20 230 190 40"
game_click 556 30; sleep 0.8; game_move 640 690; shot leaderboard "$(tab 530)"
game_click 472 30; sleep 0.8; game_move 640 690; shot artpass "$(tab 445)"
game_click 640 30; sleep 0.8; game_move 640 690; shot settings "$(tab 615)"
game_click 724 30; sleep 0.8; game_move 640 690; shot friends "$(tab 695)"
game_click 892 30; sleep 0.8; game_move 640 690; shot trade "865 20 40 200 180"

# Every tab of the studio open (Art Pass level 30): the Scripts tab.
game_console "unlock_all"; sleep 0.3
game_click 388 30; sleep 0.8
game_click 385 502; game_move 1000 200
shot studio-scripts "$(tab 360)" "340 502 60 120 255" "500 343 255 140 40"

# The same profile in the 3-D view: chosen on the profile screen.
game_click 808 30; sleep 0.8
game_click 640 169; game_click 640 377; game_click 640 429; sleep 0.8
game_click 388 30; sleep 0.8
game_click 880 665; sleep 0.5; game_key space; sleep 1.2
game_hold 700 250 1.0
shot match-3d "640 100 230 230 235" "640 20 230 230 235"
game_close "$SHOTS_BUILD"
SESSION
xvfb-run -a -n $((300 + RANDOM % 400)) -s "-screen 0 1600x900x24" bash "$work/session.sh"

# Two copies of the game, host and guest, each on an X server of its own in a
# network with only the loopback: hosting, the party lobby, the drawing phase
# with the join-code badge, the trade centre in a session and the match.
if [ -z "${SHOTS_IN_NETNS:-}" ]; then
  echo "two-player pictures skipped: they need a network of their own (root)"
  exit 0
fi
cat > "$work/duo.sh" <<'DUO'
set -euo pipefail
build=$SHOTS_BUILD
. "$SHOTS_LIB_DIR/two_games.sh"
GUEST_ENV=INKCLASH_DEV_CONSOLE=0  # the console's port is the host's
shot() {  # as in the single-game session, on the current player's window
  local name=$1 spot x y r g b
  shift
  for spot in "$@"; do
    read -r x y r g b <<< "$spot"
    wait_near "$x" "$y" "$r" "$g" "$b" ||
      { game_shot "$SHOTS_OUT/$name-wrong.png" || true; fail "the picture '$name' does not show its screen: pixel ($x, $y) is $(game_pixel "$x" "$y"), not near ($r, $g, $b)"; }
  done
  game_shot "$SHOTS_OUT/$name.png"
  echo "wrote $SHOTS_OUT/$name.png"
}
start_both
as_host
new_profile "Mira"
game_click 724 30; sleep 0.8
game_click 630 631; sleep 1            # Host Game
game_move 640 600
shot hosting "695 20 255 204 0" "640 314 50 200 100" "640 316 248 248 252"
as_guest
new_profile "Theo"
game_click 724 30; sleep 0.8
game_type "$(join_code 127.0.0.1)"
game_key Return
sleep 2
as_host
game_move 640 600
shot party-lobby "1100 670 50 200 100" "100 80 35 35 45"
game_click 1150 681; sleep 1.5         # START: the drawing phase
game_move 1000 200
shot drawing-phase "9 92 255 140 40" "360 20 255 204 0"  # the badge once the router search gave up
game_click 892 30; sleep 0.8           # the trade centre, the session going on
game_move 640 600
shot trade-session "865 20 40 200 180" "660 225 40 200 180"
game_key Escape; sleep 0.8
# Back in the drawing phase (its FIGHT! button) before the host draws: on a busy
# machine the fade back can outlast the pause above.
wait_near 820 650 50 200 100 || fail "the host's drawing phase did not come back from the trade centre: $(game_pixel 820 650)"
as_guest
game_drag 500 395 620 395; game_click 880 665; sleep 0.5
as_host
game_drag 500 395 620 420; game_click 880 665; sleep 0.8
game_key space
# Bots go for a fighter at once in a session's match, and a loaded machine can
# take longer than the host lasts: the host's fighter takes no damage for the picture.
wait_near 70 692 50 200 100 || fail "the host's match did not start: $(game_pixel 70 692)"
game_console god_mode
game_hold 700 250 1.0
shot two-player-match "70 692 50 200 100" "640 20 248 248 252"
DUO
SHOTS_LIB_DIR=$root/tests/e2e/lib INKCLASH_IN_NETNS=1 bash "$work/duo.sh"

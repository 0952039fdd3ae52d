#!/usr/bin/env bash
# A gamepad plays a solo match in the real game under Xvfb. The pad is one of
# SDL's virtual pads, plugged in and moved through the developer console
# (INKCLASH_DEV_CONSOLE=1); no hardware. On the ready card Start begins the
# match; the left stick walks the fighter right, the right stick aims up and
# the right trigger fires there; Start pauses, and Quit to Menu books the match.
set -euo pipefail
build=${1:?build dir}
# The console's port is fixed: where we may, the run has a network of its own,
# so another program holding 127.0.0.1:47291 cannot make it fail.
if [ -z "${INKCLASH_OWN_NETWORK:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare > /dev/null &&
   unshare --net true 2> /dev/null; then
  exec env INKCLASH_OWN_NETWORK=1 unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
. "$(cd "$(dirname "$0")" && pwd)/lib/one_game.sh"
export INKCLASH_DEV_CONSOLE=1

cat > "$work/session.sh" <<'SESSION'
  . "$E2E_SESSION"
  # One console command; fails unless the console took it.
  ask() {
    local reply=""
    exec 3<>/dev/tcp/127.0.0.1/47291 || fail "no console"
    printf '%s\n' "$1" >&3
    IFS= read -r -t 5 reply <&3 || true
    exec 3<&-
    [ "$reply" = '{"ok": true}' ] || fail "the console answered [$reply] to $1"
  }
  axis() { ask "{\"cmd\": \"pad_axis\", \"name\": \"$1\", \"value\": $2}"; }
  press() {
    ask "{\"cmd\": \"pad_button\", \"name\": \"$1\", \"value\": 1}"
    sleep 0.15
    ask "{\"cmd\": \"pad_button\", \"name\": \"$1\", \"value\": 0}"
    sleep 0.3
  }
  # "count mean-x" of the pixels of one colour in a band of rows of a screenshot.
  colour_at() {
    convert "$1" -crop "1280x$3+0+$2" txt:- |
      awk -v want="($4)" 'index($0, want) { split($1, p, ","); n++; sx += p[1] } END { printf "%d %d\n", n, n ? sx / n : 0 }'
  }

  GAME_LOG=$work/game.log game_start "$build"
  game_click 640 642
  game_type "Pad"
  game_key Return
  game_click 640 429
  wait_near 1020 610 255 200 0 || fail "menu not shown"

  # The pad is plugged in; READY, FIGHT! and the ready card lists its buttons.
  ask '{"cmd": "pad_attach"}'
  game_click 1100 627
  sleep 0.6
  game_click 880 665
  sleep 0.4
  game_shot "$work/ready_card.png"
  # The first match of the profile: the card says what bombers and doctors do (in red).
  [ "$(colour_at "$work/ready_card.png" 360 200 230,60,80 | cut -d' ' -f1)" -gt 50 ] || fail "no first-match line"
  ! pixel_near 80 692 50 200 100 || fail "a match runs before Start"
  press start
  sleep 0.8
  # The match runs: the HUD's health bar is there.
  wait_near 80 692 50 200 100 || fail "the match did not start on Start: $(game_pixel 80 692)"
  ask '{"cmd": "freeze_enemies"}'
  ask '{"cmd": "god_mode"}'
  sleep 0.3

  # The fighter (its blue starter drawing) walks right on the left stick.
  game_shot "$work/pad_0.png"
  read -r n0 x0 <<< "$(colour_at "$work/pad_0.png" 300 120 60,120,255)"
  [ "$n0" -gt 5 ] || fail "fighter not found ($n0 blue pixels)"
  axis leftx 32767
  sleep 0.6
  axis leftx 0
  sleep 0.3
  game_shot "$work/pad_1.png"
  read -r n1 x1 <<< "$(colour_at "$work/pad_1.png" 300 120 60,120,255)"
  [ "$n1" -gt 5 ] && [ "$x1" -gt $((x0 + 60)) ] || fail "the fighter did not walk right: x $x0 -> $x1"

  # Aim up, hold the trigger: the orange shots fly up above the fighter.
  shots_above() { colour_at "$1" 60 220 255,100,50 | cut -d' ' -f1; }
  [ "$(shots_above "$work/pad_1.png")" -lt 5 ] || fail "shots before firing"
  axis righty -32767
  axis righttrigger 32767
  sleep 0.5
  game_shot "$work/pad_2.png"
  axis righttrigger 0
  axis righty 0
  read -r ns xs <<< "$(colour_at "$work/pad_2.png" 60 220 255,100,50)"
  [ "$ns" -gt 20 ] || fail "no shots above the fighter ($ns pixels)"
  [ "$xs" -gt $((x1 - 40)) ] && [ "$xs" -lt $((x1 + 40)) ] || fail "shots at x $xs, the fighter at $x1"

  # Start pauses; Quit to Menu books the match.
  press start
  wait_near 100 100 108 108 114 || fail "Start did not pause: $(game_pixel 100 100)"
  game_click 640 434
  sleep 0.6
  [ "$(db 'SELECT total_games FROM progress')" = 1 ] || fail "the match was not booked"
  game_close "$build" || fail "the game did not end cleanly"
SESSION
run_session
echo "gamepad match: Start began it, the stick walked, the right stick and trigger fired up, Start paused"

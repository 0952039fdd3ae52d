#!/usr/bin/env bash
# Two copies of the game on one machine, each in its own X server, driven only
# by clicks and keys, inside a network namespace this test makes (only the
# loopback exists there, so the host's router search never leaves the machine):
# the host hosts, the guest joins by the join code, both meet in the party
# lobby, draw, submit and play; then the guest's process is killed mid-match
# and the host shows the lost connection and goes back to the menu.
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)

if [ -z "${INKCLASH_IN_NETNS:-}" ]; then
  if ! unshare --net true 2>/dev/null; then
    echo "Skipped: network namespaces need root"
    exit 77
  fi
  exec unshare --net env INKCLASH_IN_NETNS=1 bash "$0" "$build"
fi
ip link set lo up

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${E2E_SHOTS:-}" ] && cp "$work"/*.png "$E2E_SHOTS"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(cd "$(dirname "$0")" && pwd)/lib/driver.sh"

# No lobby server here: its requests are refused at once.
export INKCLASH_LOBBY_URL=http://127.0.0.1:9/lobby INKCLASH_WEBSITE_URL=http://127.0.0.1:9 SDL_AUDIODRIVER=dummy
unset TEMP APPDATA ProgramData || true

# One X server per player (display numbers away from the usual ones).
d1=$((600 + RANDOM % 200)); d2=$((d1 + 1))
Xvfb ":$d1" -screen 0 1280x720x24 -nolisten tcp > "$work/xvfb1.log" 2>&1 & pids+=($!)
Xvfb ":$d2" -screen 0 1280x720x24 -nolisten tcp > "$work/xvfb2.log" 2>&1 & pids+=($!)
# Each server must answer before a game is started on it.
for n in 1 2; do
  d=$((d1 + n - 1)); up=""
  for _ in $(seq 200); do
    DISPLAY=":$d" xdotool getdisplaygeometry > /dev/null 2>&1 && { up=1; break; }
    sleep 0.1
  done
  [ -n "$up" ] || { echo "FAIL: the X server :$d did not start"; cat "$work/xvfb$n.log"; exit 1; }
done

fail() {
  echo "FAIL: $*"
  as_host; game_shot "$work/fail_host.png" 2>/dev/null || true
  as_guest; game_shot "$work/fail_guest.png" 2>/dev/null || true
  echo "--- host log"; cat "$work/host.log" || true
  echo "--- guest log"; cat "$work/guest.log" || true
  exit 1
}
near() {  # near "r,g,b" R G B: each channel within 40
  IFS=, read -r r g b <<< "$1"
  [ $(( (r-$2)*(r-$2) < 1600 && (g-$3)*(g-$3) < 1600 && (b-$4)*(b-$4) < 1600 )) = 1 ]
}
as_host() { export DISPLAY=":$d1"; GAME_PID=$host_pid; GAME_WIN=$host_win; }
as_guest() { export DISPLAY=":$d2"; GAME_PID=$guest_pid; GAME_WIN=$guest_win; }
# The join code of an IPv4 address: its number in base 36, at least six digits.
join_code() {
  local IFS=. a b c d n s="" digits=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ
  read -r a b c d <<< "$1"
  n=$(( (a << 24) + (b << 16) + (c << 8) + d ))
  while [ "$n" -gt 0 ]; do s=${digits:n%36:1}$s; n=$((n / 36)); done
  while [ ${#s} -lt 6 ]; do s=0$s; done
  printf '%s' "$s"
}
new_profile() {  # + New Profile, a name, Return, PROCEED in 2D
  game_click 640 642; game_type "$1"; game_key Return; game_click 640 429; sleep 0.8
}

export DISPLAY=":$d1"
GAME_LOG=$work/host.log game_start "$build" INKCLASH_DATA_DIR="$work/host/data" XDG_DATA_HOME="$work/host/xdg" HOME="$work/host" \
  || { echo "FAIL: the host's game did not open its window"; exit 1; }
host_pid=$GAME_PID; host_win=$GAME_WIN; pids+=("$host_pid")
export DISPLAY=":$d2"
GAME_LOG=$work/guest.log game_start "$build" INKCLASH_DATA_DIR="$work/guest/data" XDG_DATA_HOME="$work/guest/xdg" HOME="$work/guest" \
  || { echo "FAIL: the guest's game did not open its window"; exit 1; }
guest_pid=$GAME_PID; guest_win=$GAME_WIN; pids+=("$guest_pid")

# Host: a profile, FRIENDS, Host Game. With only the loopback here, the host's
# address (and so its join code) is 127.0.0.1's.
as_host
new_profile "Hosty"
game_click 724 30; sleep 0.8
game_click 630 631; sleep 1
game_shot "$work/host_hosting.png"

# Guest: a profile, FRIENDS, the code, Return: "Connecting…", then the party lobby.
as_guest
new_profile "Guesty"
game_click 724 30; sleep 0.8
game_type "$(join_code 127.0.0.1)"
game_key Return
sleep 2
game_shot "$work/guest_lobby.png"
# The guest's lobby: the dark header band and no START button (only the host has one).
near "$(game_pixel 100 80)" 35 35 45 || fail "guest not in the party lobby: $(game_pixel 100 80)"
as_host
sleep 0.5
game_shot "$work/host_lobby.png"
near "$(game_pixel 1100 670)" 50 200 100 || fail "host's START not live: $(game_pixel 1100 670)"

# The host steps the mode to co-op (left from Solo wraps to Co-op Survival) and starts.
game_click 423 468
game_click 1150 681
sleep 1.5
game_shot "$work/host_draw.png"

# Both draw a stroke and submit; the guest first, then the host, then Space.
as_guest
sleep 0.5
game_drag 500 395 620 395
game_click 880 665
sleep 0.5
game_shot "$work/guest_submitted.png"
as_host
game_drag 500 395 620 420
game_click 880 665
sleep 0.8
game_shot "$work/host_ready.png"
game_key space
sleep 1.5
game_shot "$work/host_match.png"
as_guest
game_shot "$work/guest_match.png"
. "$(cd "$(dirname "$0")" && pwd)/lib/two_player_match.sh"
echo "two players: join by code, party lobby, drawing phase, co-op match to its end, restart, guest killed, a trade, a duel to its end - all good"

# The common part of the runs with two copies of the game (sourced by them):
# a network namespace of their own (only the loopback exists there, so the
# host's router search never leaves the machine), two X servers, the two
# players' data folders and the helpers both runs use. Expects `build`.
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/own_network.sh"

# One X server per player (display numbers away from the usual ones).
for _ in $(seq 100); do
  d1=$((800 + RANDOM % 150)); d2=$((d1 + 1))
  display_free "$d1" && display_free "$d2" && break
done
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

# With INKCLASH_E2E_DELAY_MS set, the guest reaches the host through a proxy
# that holds every byte that long in each direction: the guest's game connects
# to the proxy's port (INKCLASH_NET_PORT), the proxy to the host's usual one.
guest_env=()
if [ -n "${INKCLASH_E2E_DELAY_MS:-}" ]; then
  python3 "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../tools/delay_proxy.py" 25566 25565 "$INKCLASH_E2E_DELAY_MS" \
    > "$work/proxy.log" 2>&1 & pids+=($!)
  for _ in $(seq 100); do grep -q listening "$work/proxy.log" 2>/dev/null && break; sleep 0.1; done
  grep -q listening "$work/proxy.log" || { echo "FAIL: the delaying proxy did not start"; cat "$work/proxy.log"; exit 1; }
  guest_env=(INKCLASH_NET_PORT=25566)
fi
# With the proxy: it must have carried the guest's connections.
proxy_carried() {
  [ -z "${INKCLASH_E2E_DELAY_MS:-}" ] && return 0
  grep -q "forwarded" "$work/proxy.log" || fail "the guest's connection did not go through the delaying proxy"
  echo "through a proxy holding bytes ${INKCLASH_E2E_DELAY_MS} ms each way: $(grep -c forwarded "$work/proxy.log") connection(s)"
}

fail() {
  echo "FAIL: $*"
  as_host; game_shot "$work/fail_host.png" 2>/dev/null || true
  as_guest; game_shot "$work/fail_guest.png" 2>/dev/null || true
  echo "--- host log"; cat "$work/host.log" || true
  echo "--- guest log"; cat "$work/guest.log" || true
  exit 1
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

db_of() { sqlite3 "$(find "$work/$1/data" -name "*.db" | head -n1)" "$2"; }
games_of() { db_of "$1" "SELECT COALESCE(SUM(total_games), 0) FROM progress" 2>/dev/null || echo 0; }

# duel_to_the_end SHOT: in a running duel the host's fighter stands at a third
# of the width, the guest's at two thirds; the host holds its fire on the
# guest until the guest falls, and both databases book the game once (a
# co-op match never ends this way: there the host's shots do not hurt the guest).
duel_to_the_end() {
  local host_games guest_games
  host_games=$(( $(games_of host) + 1 )); guest_games=$(( $(games_of guest) + 1 ))
  as_host
  xdotool mousemove --window "$GAME_WIN" 853 360
  xdotool mousedown --window "$GAME_WIN" 1
  for _ in $(seq 120); do [ "$(games_of host)" = "$host_games" ] && break; sleep 0.5; done
  xdotool mouseup --window "$GAME_WIN" 1
  game_shot "$1"
  [ "$(games_of host)" = "$host_games" ] || fail "the duel did not end on the host"
  for _ in $(seq 20); do [ "$(games_of guest)" = "$guest_games" ] && break; sleep 0.5; done
  [ "$(games_of guest)" = "$guest_games" ] || fail "the guest did not learn of the duel's end"
}

# Starts both games, the host's on the first X server, the guest's on the second.
# HOST_ENV and GUEST_ENV may hold more VAR=value settings for one of them.
# Each player has a home of its own; the font cache stays the machine's, so
# neither game first rebuilds it.
start_both() {
  export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}
  export DISPLAY=":$d1"
  GAME_LOG=$work/host.log game_start "$build" INKCLASH_DATA_DIR="$work/host/data" XDG_DATA_HOME="$work/host/xdg" HOME="$work/host" \
    ${HOST_ENV:-} || { echo "FAIL: the host's game did not open its window"; exit 1; }
  host_pid=$GAME_PID; host_win=$GAME_WIN; pids+=("$host_pid")
  export DISPLAY=":$d2"
  GAME_LOG=$work/guest.log game_start "$build" INKCLASH_DATA_DIR="$work/guest/data" XDG_DATA_HOME="$work/guest/xdg" HOME="$work/guest" "${guest_env[@]}" \
    ${GUEST_ENV:-} || { echo "FAIL: the guest's game did not open its window"; exit 1; }
  guest_pid=$GAME_PID; guest_win=$GAME_WIN; pids+=("$guest_pid")
}

#!/usr/bin/env bash
# The real game against a scripted stranger (tests/e2e/tools/scripted_peer.py),
# inside a network namespace this test makes (only the loopback exists there):
#  1. hosting while silent connections arrive ten a second, a guest that sends
#     a 300 KB opening message at 100 KB/s is still welcomed into the lobby;
#  2. a guest whose name has 999,000 characters leaves the host's memory under
#     300 MB, and Escape still leaves the party lobby within 2 s;
#  3. joining a host that offers a trade and executes it at once, without the
#     player ever pressing the trade button, leaves the player's drawings as
#     they were in the database.
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/own_network.sh"
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}
port=25565

for _ in $(seq 100); do d=$((750 + RANDOM % 50)); display_free "$d" && break; done
Xvfb ":$d" -screen 0 1280x720x24 -nolisten tcp > "$work/xvfb.log" 2>&1 & pids+=($!)
export DISPLAY=":$d"
for _ in $(seq 200); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.1; done

fail() {
  echo "FAIL: $*"
  game_shot "$work/fail.png" 2>/dev/null || true
  echo "--- game log"; tail -n 40 "$work/game.log" || true
  echo "--- peer"; cat "$work/peer.out" 2>/dev/null || true
  exit 1
}
# A fresh player with a profile of its own, on the menu.
fresh_game() {
  # (Without the peer's pipe: a game holding it open would keep the peer from ever ending.)
  GAME_LOG=$work/game.log game_start "$build" INKCLASH_DATA_DIR="$work/$1/data" HOME="$work/$1" 3>&- \
    || fail "the game did not open its window"
  pids+=("$GAME_PID")
  game_click 640 642; game_type "$1"; game_key Return; game_click 640 429; sleep 0.8
}
# The scripted peer in role $1; it runs until fd 3 is closed.
start_peer() {
  rm -f "$work/peer.in"; mkfifo "$work/peer.in"
  python3 "$here/tools/scripted_peer.py" "$1" "$port" < "$work/peer.in" > "$work/peer.out" 2>&1 &
  peer_pid=$!; pids+=("$peer_pid")
  exec 3> "$work/peer.in"
}
stop_peer() { exec 3>&-; wait "$peer_pid" 2>/dev/null || true; }
peer_said() { grep -q "$1" "$work/peer.out" 2>/dev/null; }
host_game() { game_click 724 30; sleep 0.8; game_click 630 631; sleep 1; }
in_host_lobby() { pixel_near 1100 670 50 200 100; }
peak_mb() { awk '/VmHWM/ { print int($2 / 1024) }' "/proc/$GAME_PID/status"; }
quit_game() { game_close "$build" || fail "the game did not close cleanly"; }

# 1. The flood.
fresh_game Hosty
host_game
start_peer flood-join
WAIT_SECONDS=25 wait_for peer_said "welcomed by" || fail "the slow guest was not welcomed under the flood"
WAIT_SECONDS=6 wait_for in_host_lobby || fail "the host is not in the party lobby with the slow guest"
game_shot "$work/flood_lobby.png"
echo "flood: $(grep -h "sent\|welcomed" "$work/peer.out" | tr '\n' ' ')"
stop_peer
quit_game

# 2. The huge name.
fresh_game Hostess
host_game
before=$(peak_mb)
start_peer huge-name
WAIT_SECONDS=15 wait_for peer_said "welcomed by" || fail "the guest with the long name got no answer"
WAIT_SECONDS=6 wait_for in_host_lobby || fail "the host is not in the party lobby"
sleep 1
game_shot "$work/huge_name_lobby.png"
peak=$(peak_mb)
echo "huge name: the host's peak memory ${before} MB before, ${peak} MB after"
[ "$peak" -lt 300 ] || fail "the host's memory rose to $peak MB"
start=$(date +%s%N)
game_key Escape
left=""
for _ in $(seq 20); do in_host_lobby || { left=1; break; }; sleep 0.1; done
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ -n "$left" ] || fail "Escape did not leave the party lobby within 2 s"
echo "huge name: Escape left the party lobby after $took ms"
stop_peer
quit_game

# 3. The rogue host.
start_peer rogue-host
WAIT_SECONDS=10 wait_for peer_said "listening" || fail "the scripted host did not listen"
fresh_game Guesty
db=$(find "$work/Guesty/data" -name "*.db" | head -n1)
art() { sqlite3 "$db" "SELECT art_type, art_data FROM drawn_art ORDER BY art_type" | sha256sum; }
before=$(art)
game_click 724 30; sleep 0.8
game_type "Z8KFLT"   # the join code of 127.0.0.1
game_key Return
WAIT_SECONDS=30 wait_for peer_said "trade executed" || fail "the scripted host never got to its trade"
sleep 2
game_shot "$work/rogue_trade.png"
after=$(art)
[ "$before" = "$after" ] || fail "the host's unasked trade replaced the player's drawings"
presets=$(sqlite3 "$db" "SELECT COUNT(*) FROM presets WHERE name = 'Before trade'")
[ "$presets" = 0 ] || fail "an unasked trade still kept a 'Before trade' preset"
grep -q "trade" "$work/game.log" || fail "the refused trade was not logged"
stop_peer
game_alive || fail "the game did not survive the rogue host"
quit_game
echo "hostile peer: flood, huge name and unasked trade - all good"

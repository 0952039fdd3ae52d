#!/usr/bin/env bash
# The developer console of the real game: with INKCLASH_DEV_CONSOLE=1 it answers
# "ping" on 127.0.0.1:47291 and applies a command within a frame once a profile
# is loaded; without the setting nothing listens there.
set -euo pipefail
build=${1:?build dir}
# The console's port is fixed: where we may, the run has a network of its own,
# so another program holding 127.0.0.1:47291 cannot make it fail.
if [ -z "${INKCLASH_OWN_NETWORK:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare > /dev/null &&
   unshare --net true 2> /dev/null; then
  exec env INKCLASH_OWN_NETWORK=1 unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export INKCLASH_DATA_DIR=$data/data XDG_DATA_HOME=$data/xdg HOME=$data
export INKCLASH_LOBBY_URL=http://127.0.0.1:9/lobby INKCLASH_RELAY_URL=off  # nothing there: the game plays on offline
export INKCLASH_WEBSITE_URL=http://127.0.0.1:9  # no web site here: the update check finds nothing
unset TEMP APPDATA ProgramData

xvfb-run -a -n $((300 + RANDOM % 400)) -s "-screen 0 1600x900x24" bash -c '
  set -eu
  build=$1
  port=47291

  # Sends one line to the console and prints the reply line ("" when refused).
  ask() {
    if exec 3<>/dev/tcp/127.0.0.1/$port 2>/dev/null; then
      printf "%s\n" "$1" >&3
      IFS= read -r -t 5 reply <&3 || true
      exec 3<&-
      printf "%s" "${reply:-}"
    fi
  }
  wait_window() {
    for _ in $(seq 50); do
      win=$(xdotool search --pid $1 --onlyvisible --name "^Inkclash$" 2>/dev/null | head -n1 || true)
      [ -n "$win" ] && { echo "$win"; return 0; }
      sleep 0.1
    done
    return 1
  }
  stop_game() {
    kill -TERM $1
    wait $1
  }

  # Without the setting nothing listens.
  "$build/inkclash" > "$INKCLASH_DATA_DIR.off.log" 2>&1 &
  pid=$!
  wait_window $pid > /dev/null || { echo "no window"; exit 1; }
  if exec 3<>/dev/tcp/127.0.0.1/$port 2>/dev/null; then echo "something listens without the setting"; exit 1; fi
  stop_game $pid

  # With it: ping, then a dust command applied after a profile is chosen.
  INKCLASH_DEV_CONSOLE=1 "$build/inkclash" > "$INKCLASH_DATA_DIR.on.log" 2>&1 &
  pid=$!
  win=$(wait_window $pid) || { echo "no window"; exit 1; }
  reply=""
  for _ in $(seq 30); do reply=$(ask "{\"cmd\": \"ping\"}"); [ -n "$reply" ] && break; sleep 0.1; done
  [ "$reply" = "{\"ok\": true, \"version\": \"1.0.52\"}" ] || { echo "ping answered: [$reply]"; exit 1; }

  [ "$(ask "{\"cmd\": \"add_dust\", \"value\": 25}")" = "{\"ok\": true}" ] || { echo "add_dust refused"; exit 1; }
  # A profile is made and chosen on the profile screen: + New Profile, a name, Return, PROCEED.
  click() { xdotool mousemove --window "$win" $1 $2; sleep 0.05; xdotool click --window "$win" 1; sleep 0.4; }
  click 640 642
  xdotool type --window "$win" --delay 60 "Dev"; sleep 0.3
  xdotool key --window "$win" Return; sleep 0.4
  click 640 429
  sleep 1
  stop_game $pid
' _ "$build"

balance=$(sqlite3 "$INKCLASH_DATA_DIR/inkclash.db" "SELECT dust FROM dust_cache;")
[ "$balance" = "25.0" ] || { echo "stored balance is [$balance], expected 25.0"; exit 1; }
echo "developer console: ping answered, dust applied, silent without the setting"

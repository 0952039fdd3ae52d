# The common start of the runs that play copies of the game against each other
# or a scripted peer (sourced by them, with `build` set): a network namespace
# of their own (only the loopback exists there, so a host's router search
# never leaves the machine), a work folder, `pids` to end at the exit
# (E2E_SHOTS=folder keeps the screenshots taken on the way), the driver, the
# offline settings, and display_free to pick X display numbers nobody uses.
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
  exec 3>&- 2>/dev/null || true  # a scripted peer's pipe, where one was opened
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${E2E_SHOTS:-}" ] && cp "$work"/*.png "$E2E_SHOTS"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/driver.sh"

# No lobby server here: its requests are refused at once.
export INKCLASH_LOBBY_URL=http://127.0.0.1:9/lobby INKCLASH_WEBSITE_URL=http://127.0.0.1:9 INKCLASH_RELAY_URL=${INKCLASH_RELAY_URL:-off} SDL_AUDIODRIVER=dummy
unset TEMP APPDATA ProgramData || true

# The other end-to-end runs may hold displays of their own at the same time
# (their sockets are visible here too).
display_free() { [ ! -e "/tmp/.X$1-lock" ] && [ ! -e "/tmp/.X11-unix/X$1" ]; }

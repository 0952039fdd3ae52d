# The common start of the runs with one copy of the game (sourced by them,
# with `build` set): a work folder removed at the end (E2E_SHOTS=folder keeps
# the screenshots taken on the way), a game that plays offline with its data
# in that folder, and run_session, which plays the script the run wrote to
# $work/session.sh in an X server of its own. The session script starts with
# `. "$E2E_SESSION"` (lib/session_start.sh).
command -v xvfb-run > /dev/null && command -v xdotool > /dev/null && command -v import > /dev/null || exit 77
work=$(mktemp -d)
cleanup() {
  [ -n "${E2E_SHOTS:-}" ] && cp "$work"/*.png "$E2E_SHOTS"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export INKCLASH_DATA_DIR=$work/data XDG_DATA_HOME=$work/xdg HOME=$work
export INKCLASH_LOBBY_URL=http://127.0.0.1:9/lobby INKCLASH_RELAY_URL=off  # nothing there: the game plays on offline
export INKCLASH_WEBSITE_URL=http://127.0.0.1:9      # no web site here: the update check finds nothing
unset TEMP APPDATA ProgramData GITHUB_TOKEN || true
e2e_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export E2E_WORK=$work E2E_BUILD=$build E2E_LIB=$e2e_lib/driver.sh E2E_SESSION=$e2e_lib/session_start.sh

# run_session [WIDTHxHEIGHT]: the session in a fresh X server (default 1600x900).
run_session() {
  xvfb-run -a -n $((300 + RANDOM % 400)) -s "-screen 0 ${1:-1600x900}x24" bash "$work/session.sh"
}

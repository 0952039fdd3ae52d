# Shared by the runs of the Windows program under wine: a scratch wine prefix,
# the game copied into a folder of its own, the window-close tool, and (inside
# the X session) the Windows folders and windows found by caption.

# wine_prepare DIST_DIR WORK: sets up WORK/game and WORK/close_window and
# exports the wine variables; nothing the game does can reach outside the
# machine (the web site, lobby and notice board point at a closed port until a
# run gives its own).
wine_prepare() {
  local dist=$1 work=$2 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  mkdir -p "$work/game"
  cp "$dist/Inkclash(Game).exe" "$dist"/*.ttf "$work/game/"
  # A GUI program's window close needs a real X client message, as a window
  # manager sends; the native e2e runs use the same tiny tool.
  cc -O1 -o "$work/close_window" "$here/tools/close_window.c" -lX11
  export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko install prompts
  export INKCLASH_WEBSITE_URL=http://127.0.0.1:9 INKCLASH_LOBBY_URL=http://127.0.0.1:9/lobby INKCLASH_RELAY_URL=off
  export INKCLASH_PUBSUB_URL=http://127.0.0.1:9 INKCLASH_PROBE_ADDRESS=127.0.0.1
  unset INKCLASH_DATA_DIR TEMP TMP APPDATA ProgramData || true
  export E2E_WORK=$work E2E_LIB=$here/lib/driver.sh E2E_WINE_LIB=$here/windows/wine_lib.sh
}

# wine_stop WORK: ends every wine process of the run's prefix.
wine_stop() { WINEPREFIX=$1/wine wineserver -k 2> /dev/null || true; }

# win_path VAR: the Windows variable's value in wine, as a path on this machine.
# Either wine tool may answer nothing while the prefix's server is still coming
# up on a loaded machine, so a few tries are made; an empty answer is a failure.
win_path() {
  local v='' p=''
  for _ in 1 2 3 4 5; do
    v=$(wine cmd /c echo "%$1%" 2> /dev/null | tr -d '\r' | tail -n1) || true
    if [ -n "$v" ] && [ "$v" != "%$1%" ]; then
      p=$(winepath -u "$v" 2> /dev/null | tr -d '\r') || true
      [ -n "$p" ] && { echo "$p"; return 0; }
    fi
    sleep 1
  done
  echo "wine answered %$1% with '$v' and winepath with '$p'" >&2
  return 1
}

# find_window CAPTION_REGEX SECONDS: prints the first visible window with that
# caption, waiting up to SECONDS; fails when none shows.
find_window() {
  local id
  for _ in $(seq $(( $2 * 10 ))); do
    id=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

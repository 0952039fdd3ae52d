#!/usr/bin/env bash
# The Windows program under wine in Xvfb, driven by clicks and keys: the window
# opens, a profile is made on the profile screen, the database appears beside
# the program and its mirror copies in %APPDATA%\Inkclash, %TEMP%\Inkclash and
# %ProgramData%\Inkclash, each a readable database holding the new profile;
# closing the window ends the program with exit code 0 and a log file written.
# Usage: tests/e2e/windows/smoke.sh DIST_DIR   (the folder holding "Inkclash(Game).exe")
set -euo pipefail
dist=$(cd "${1:?folder of Inkclash(Game).exe}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/windows/wine_lib.sh"
work=$(mktemp -d)
cleanup() {
  wine_stop "$work"
  [ -n "${E2E_SHOTS:-}" ] && cp "$work"/*.png "$E2E_SHOTS"/ 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program runs from a folder of its own: the main database goes beside it.
wine_prepare "$dist" "$work"
cat > "$work/session.sh" <<'SESSION'
  set -euo pipefail
  . "$E2E_LIB"
  . "$E2E_WINE_LIB"
  work=$E2E_WORK
  t0=$(date +%s)
  wineboot -i > "$work/wineboot.log" 2>&1
  echo "wine prefix: $(( $(date +%s) - t0 )) s"
  drive=$WINEPREFIX/drive_c
  game=$work/game
  fail() {
    echo "FAIL: $*"
    game_shot "$work/fail.png" 2> /dev/null || true
    echo "--- inkclash.log"; cat "$game/inkclash.log" 2> /dev/null || true
    echo "--- wine output"; tail -20 "$work/wine.out" 2> /dev/null || true
    exit 1
  }
  # The Windows folders the game sees, as Linux paths inside the wine prefix.
  appdata=$(win_path APPDATA) || fail "wine has no %APPDATA%"
  temp=$(win_path TEMP) || fail "wine has no %TEMP%"
  programdata=$(win_path ProgramData) || fail "wine has no %ProgramData%"
  echo "APPDATA=$appdata TEMP=$temp ProgramData=$programdata"

  t0=$(date +%s)
  (cd "$game" && exec wine "$game/Inkclash(Game).exe") > "$work/wine.out" 2>&1 &
  wine_pid=$!
  for _ in $(seq 600); do
    GAME_WIN=$(xdotool search --onlyvisible --name '^Inkclash$' 2> /dev/null | head -n1 || true)
    [ -n "$GAME_WIN" ] && break
    kill -0 "$wine_pid" 2> /dev/null || fail "the program ended before its window opened"
    sleep 0.1
  done
  [ -n "$GAME_WIN" ] || fail "no window after 60 s"
  echo "window open: $(( $(date +%s) - t0 )) s"
  xdotool windowfocus --sync "$GAME_WIN" 2> /dev/null || true
  sleep 1.5
  size=$(xwininfo -id "$GAME_WIN" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [ "$size" = 1280x720 ] || fail "window is $size, not 1280x720"
  game_shot "$work/windows_profiles.png"

  # "+ New Profile", a name, Return, then PROCEED with 2D.
  CLICK_PAUSE=0.8 game_click 640 642
  game_type "Wyn"
  game_key Return
  sleep 0.5
  CLICK_PAUSE=1.5 game_click 640 429
  game_shot "$work/windows_after_profile.png"

  [ -f "$game/inkclash.db" ] || fail "no inkclash.db beside the program"
  for folder in "$appdata" "$temp" "$programdata"; do
    copy=$folder/Inkclash/inkclash.db
    for _ in $(seq 50); do [ -s "$copy" ] && break; sleep 0.2; done
    [ -s "$copy" ] || fail "no mirror at $copy"
    # A readable database that already holds the new profile.
    name=$(sqlite3 "file:$copy?immutable=1" "SELECT name FROM profiles" 2>&1) || fail "mirror $copy unreadable: $name"
    [ "$name" = Wyn ] || fail "mirror $copy holds '$name', not the profile Wyn"
    echo "mirror ok: $copy"
  done

  "$work/close_window" "$GAME_WIN"
  rc=0
  for _ in $(seq 300); do kill -0 "$wine_pid" 2> /dev/null || break; sleep 0.1; done
  if kill -0 "$wine_pid" 2> /dev/null; then fail "still running 30 s after the window was closed"; fi
  wait "$wine_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc after the window was closed"
  [ -f "$game/inkclash.log" ] || fail "no inkclash.log beside the program"
  if grep -q "Error in DB queue" "$game/inkclash.log"; then fail "errors in the log"; fi
  # Without a sound device the game plays silently and says so once, at most.
  [ "$(grep -c 'Sound is off' "$game/inkclash.log" || true)" -le 1 ] || fail "sound failure reported more than once"
  echo "closed, exit code 0; log: $(wc -l < "$game/inkclash.log") lines"
SESSION
# A 1280x720 window needs a screen at least that big (xvfb-run's default is 640x480).
xvfb-run -a -s "-screen 0 1600x900x24" bash "$work/session.sh"
echo "windows smoke: passed"

#!/usr/bin/env bash
# The automatic install of the Windows program under wine in Xvfb, against the
# project's own web site program on loopback announcing v1.0.53 with a signed
# archive. First a tampered archive: the player says Yes in "Update Available",
# OK in "Downloading Update", and gets "Update Failed"; nothing of the archive
# reaches the game folder or stays in %TEMP%, and the game plays on. Then the
# good archive: the game ends with exit code 0, the installer copies the new
# files over the game folder, removes the download and starts the new game,
# whose window opens.
# Usage: tests/e2e/windows/update_install.sh DIST_DIR WEBSITE_PROGRAM
set -euo pipefail
dist=$(cd "${1:?folder of Inkclash(Game).exe}" && pwd)
website=$(realpath "${2:?path of inkclash-website}")
here=$(cd "$(dirname "$0")/.." && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/windows/wine_lib.sh"
work=$(mktemp -d)
site_pid=""
cleanup() {
  wine_stop "$work"
  [ -n "$site_pid" ] && kill "$site_pid" 2> /dev/null || true
  [ -n "${E2E_SHOTS:-}" ] && cp "$work"/*.png "$E2E_SHOTS"/ 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wine_prepare "$dist" "$work"

# The release: the same program in the archive's "Inkclash(Game)" folder,
# with a file the installed game does not have yet.
version=v1.0.53
mkdir -p "$work/release/Inkclash(Game)" "$work/site/downloads"
cp "$dist/Inkclash(Game).exe" "$dist"/*.ttf "$work/release/Inkclash(Game)/"
# Bytes after the end of a program's image are ignored when it runs; they make
# the released program tell apart from the installed one.
printf 'inkclash release %s\n' "$version" >> "$work/release/Inkclash(Game)/Inkclash(Game).exe"
echo "release $version" > "$work/release/Inkclash(Game)/release_note.txt"
(cd "$work/release" && python3 -c '
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk("Inkclash(Game)"):
        for f in sorted(files):
            z.write(os.path.join(root, f))
' "$work/good.zip")
"$repo/scripts/sign-release.sh" keygen "$work/release_key.pem" > "$work/public_key.txt"
"$repo/scripts/sign-release.sh" sign "$work/release_key.pem" "$version" "$work/good.zip"
# The tampered archive keeps the good signature: one byte of the program changed.
cp "$work/good.zip" "$work/tampered.zip"
# The byte is inverted, so it differs whatever it was.
python3 -c '
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(0, 2)
    middle = f.tell() // 2
    f.seek(middle)
    byte = f.read(1)[0]
    f.seek(middle)
    f.write(bytes([byte ^ 0xFF]))
' "$work/tampered.zip"
cmp -s "$work/good.zip" "$work/tampered.zip" && { echo "FAIL: the tampered archive is unchanged"; exit 1; }

"$website" --root "$work/site" --port 0 > "$work/site.out" 2> "$work/site.log" &
site_pid=$!
for _ in $(seq 50); do [ -s "$work/site.out" ] && break; sleep 0.1; done
url=$(head -n1 "$work/site.out")
case "$url" in http://127.0.0.1:*) ;; *) echo "FAIL: the web site did not start"; cat "$work/site.log"; exit 1 ;; esac
export INKCLASH_WEBSITE_URL=$url INKCLASH_UPDATE_PUBLIC_KEY=$(cat "$work/public_key.txt")
export E2E_SITE=$work/site E2E_VERSION=$version
export E2E_RELEASE_SUM=$(sha256sum < "$work/release/Inkclash(Game)/Inkclash(Game).exe")

cat > "$work/session.sh" <<'SESSION'
  set -euo pipefail
  . "$E2E_LIB"
  . "$E2E_WINE_LIB"
  work=$E2E_WORK site=$E2E_SITE
  wineboot -i > "$work/wineboot.log" 2>&1
  game=$work/game
  temp=$(win_path TEMP) || { echo "FAIL: wine has no %TEMP%"; exit 1; }
  fail() {
    echo "FAIL: $*"
    import -window root "$work/fail.png" 2> /dev/null || true
    echo "--- inkclash.log"; cat "$game/inkclash.log" 2> /dev/null || true
    echo "--- installer log"; cat "$temp/inkclash_installer.log" 2> /dev/null || true
    echo "--- web site"; tail -5 "$work/site.log" 2> /dev/null || true
    exit 1
  }
  start_game() { # starts the installed game; wine_pid is its process
    (cd "$game" && exec wine "$game/Inkclash(Game).exe") > "$work/wine.out" 2>&1 &
    wine_pid=$!
    GAME_WIN=$(find_window '^Inkclash$' 60) || fail "no game window after 60 s"
  }
  # answer_box CAPTION SHOT [KEY...]: waits for the message box, screenshots
  # it and presses the keys (default Return: its first button, Yes or OK).
  answer_box() {
    local box caption=$1 shot=$2
    shift 2
    [ $# -gt 0 ] || set -- Return
    box=$(find_window "^$caption\$" 30) || fail "no \"$caption\" box"
    sleep 0.5
    import -window root -crop 800x400+400+250 "$work/$shot" 2> /dev/null || true
    xdotool windowactivate --sync "$box" 2> /dev/null || xdotool windowfocus --sync "$box" 2> /dev/null || true
    xdotool key --delay 200 --window "$box" "$@"
    for _ in $(seq 50); do xdotool search --onlyvisible --name "^$caption\$" > /dev/null 2>&1 || return 0; sleep 0.1; done
    fail "the \"$caption\" box did not close"
  }
  nothing_left_in_temp() {
    [ ! -e "$temp/inkclash_update.zip" ] && [ ! -e "$temp/inkclash_update" ]
  }
  publish() { # publish ARCHIVE VERSION_TEXT
    cp "$1" "$site/downloads/Inkclash_Game.zip"
    cp "$work/good.zip.sig" "$site/downloads/Inkclash_Game.zip.sig"
    printf '%s\n' "$2" > "$site/version_pc.txt"
  }

  archive_requests() { grep -c "Inkclash_Game.zip" "$work/site.log" || true; }

  echo "== Cancel plays on without downloading"
  publish "$work/good.zip" "$E2E_VERSION"
  start_game
  answer_box "Update Available" windows_update_available.png Escape
  sleep 1.5
  kill -0 "$wine_pid" 2> /dev/null || fail "the game ended after Cancel"
  [ "$(archive_requests)" -eq 0 ] || fail "Cancel downloaded the archive"
  "$work/close_window" "$GAME_WIN"
  rc=0; wait "$wine_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc after the window was closed"

  echo "== No opens the web site and ends the game"
  # wine hands web pages to the system's browser through xdg-open.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' "$work/opened.txt" > "$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  PATH=$work/bin:$PATH start_game
  answer_box "Update Available" windows_update_available_no.png Tab Return
  for _ in $(seq 300); do kill -0 "$wine_pid" 2> /dev/null || break; sleep 0.1; done
  kill -0 "$wine_pid" 2> /dev/null && fail "the game did not end after No"
  rc=0; wait "$wine_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc after No"
  for _ in $(seq 100); do [ -s "$work/opened.txt" ] && break; sleep 0.1; done
  # (Windows writes a bare site address with its "/".)
  opened=$(cat "$work/opened.txt" 2> /dev/null || true)
  [ "${opened%/}" = "${INKCLASH_WEBSITE_URL%/}" ] ||
    fail "No opened '$(cat "$work/opened.txt" 2> /dev/null)', not the web site $INKCLASH_WEBSITE_URL"
  [ "$(archive_requests)" -eq 0 ] || fail "No downloaded the archive"
  echo "Cancel played on; No opened $INKCLASH_WEBSITE_URL and ended with exit code 0"

  echo "== a tampered archive is refused"
  publish "$work/tampered.zip" "$E2E_VERSION"
  start_game
  answer_box "Update Available" windows_update_available_yes.png
  answer_box "Downloading Update" windows_downloading.png
  answer_box "Update Failed" windows_update_failed.png
  sleep 1
  kill -0 "$wine_pid" 2> /dev/null || fail "the game ended after a refused update"
  [ ! -e "$game/release_note.txt" ] || fail "a file of the tampered archive reached the game folder"
  nothing_left_in_temp || fail "the refused archive was left in %TEMP%"
  grep -q "was not installed: the update's signature does not match" "$game/inkclash.log" || fail "the log does not say why the update failed"
  game_shot "$work/windows_after_refusal.png"
  "$work/close_window" "$GAME_WIN"
  rc=0; wait "$wine_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc after the window was closed"
  echo "refused, the game played on and closed with exit code 0"

  echo "== the signed archive installs"
  publish "$work/good.zip" "$E2E_VERSION"
  [ "$(sha256sum < "$game/Inkclash(Game).exe")" != "$E2E_RELEASE_SUM" ] || fail "the released program is already installed"
  start_game
  answer_box "Update Available" windows_update_available_2.png
  answer_box "Downloading Update" windows_downloading_2.png
  # The restarted game must not be offered the same update again.
  printf '1.0.52\n' > "$site/version_pc.txt"
  for _ in $(seq 300); do kill -0 "$wine_pid" 2> /dev/null || break; sleep 0.1; done
  kill -0 "$wine_pid" 2> /dev/null && fail "the game did not end for the installer within 30 s"
  rc=0; wait "$wine_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "the game ended with exit code $rc for the installer"
  for _ in $(seq 300); do [ -e "$game/release_note.txt" ] && break; sleep 0.1; done
  [ "$(cat "$game/release_note.txt" 2> /dev/null)" = "release $E2E_VERSION" ] || fail "the new files did not reach the game folder"
  # The old game has ended, so a game window now is the new program's (X may
  # even give it the old window's id).
  GAME_WIN=$(find_window '^Inkclash$' 60) || fail "the installer did not start the new game"
  [ "$(sha256sum < "$game/Inkclash(Game).exe")" = "$E2E_RELEASE_SUM" ] || fail "the program in the game folder is not the released one"
  for _ in $(seq 50); do nothing_left_in_temp && break; sleep 0.1; done
  nothing_left_in_temp || fail "the installer left the download in %TEMP%"
  grep -q "the game was started" "$temp/inkclash_installer.log" || fail "the installer's log does not report the restart"
  sleep 1.5
  game_shot "$work/windows_restarted.png"
  "$work/close_window" "$GAME_WIN"
  for _ in $(seq 300); do xdotool search --onlyvisible --name '^Inkclash$' > /dev/null 2>&1 || break; sleep 0.1; done
  xdotool search --onlyvisible --name '^Inkclash$' > /dev/null 2>&1 && fail "the restarted game did not close"
  echo "installed: the new files are in place, the download is gone, the new game started and closed"
  echo "--- installer log"; cat "$temp/inkclash_installer.log"
SESSION
xvfb-run -a -s "-screen 0 1600x900x24" bash "$work/session.sh"
echo "windows update install: passed"

#!/usr/bin/env bash
# A new player's first session in the real game, driven only by clicks and
# keys under Xvfb, with the real lobby server: create a profile, pick 2D, draw
# a character stroke (undo and redo it) and a projectile, FIGHT!, play a solo
# match to its end, retry, quit to the menu from the pause menu, then buy the
# music box in the shop. Checks the screen, the game's database and the lobby's.
set -euo pipefail
build=${1:?build dir}
work=$(mktemp -d)
lobby_pid=""
cleanup() {
  [ -n "$lobby_pid" ] && kill "$lobby_pid" 2>/dev/null || true
  # E2E_SHOTS=folder keeps the screenshots taken on the way.
  [ -n "${E2E_SHOTS:-}" ] && cp "$work"/*.png "$E2E_SHOTS"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export INKCLASH_DATA_DIR=$work/data XDG_DATA_HOME=$work/xdg HOME=$work
unset TEMP APPDATA ProgramData || true

# The lobby server on a free loopback port; its first line names its address.
mkfifo "$work/lobby.out"
"$build/inkclash-lobby" --host 127.0.0.1 --port 0 --db "$work/lobby.db" > "$work/lobby.out" 2> "$work/lobby.log" &
lobby_pid=$!
read -r first_line < "$work/lobby.out"
url=$(printf '%s' "$first_line" | grep -o 'http://[^ ]*')
[ -n "$url" ] || { echo "lobby did not start: $first_line"; cat "$work/lobby.log"; exit 1; }
export INKCLASH_LOBBY_URL=$url INKCLASH_RELAY_URL=off
export E2E_WORK=$work E2E_BUILD=$build

export E2E_LIB=$(cd "$(dirname "$0")" && pwd)/lib/driver.sh
cat > "$work/session.sh" <<'SESSION'
  set -euo pipefail
  . "$E2E_LIB"
  build=$E2E_BUILD; work=$E2E_WORK
  fail() { echo "FAIL: $*"; cp "$work/game.log" /tmp/e2e_game.log 2>/dev/null || true; game_shot "$work/fail.png" 2>/dev/null || true; cat "$work/game.log" || true; exit 1; }
  db() { sqlite3 "$(find "$INKCLASH_DATA_DIR" -name "*.db" | head -n1)" "$1"; }

  GAME_LOG=$work/game.log game_start "$build"

  # Profile screen: + New Profile, a name, Return, then PROCEED with 2D chosen.
  game_click 640 642
  game_type "Ada"
  game_key Return
  game_click 640 429
  sleep 0.6
  # A new profile has starter art: its locker is complete, so the menu opens.
  wait_near 1020 610 255 200 0 || fail "READY not shown: $(game_pixel 1020 610)"

  art() { db "SELECT art_data FROM drawn_art WHERE art_type = '$1'" | md5sum; }
  starter_char=$(art char); starter_proj=$(art proj)
  # READY with SOLO SHOWDOWN: the studio. A stroke on the character, undone and redone.
  game_click 1100 627
  sleep 0.6
  before=$(game_pixel 560 395)
  game_drag 500 395 620 395
  near "$(game_pixel 560 395)" 20 20 20 || fail "stroke not painted: $(game_pixel 560 395)"
  game_key ctrl+z
  [ "$(game_pixel 560 395)" = "$before" ] || fail "undo left $(game_pixel 560 395), expected $before"
  game_key ctrl+y
  near "$(game_pixel 560 395)" 20 20 20 || fail "redo lost the stroke"
  # The projectile tab, a stroke there too.
  game_click 415 352
  game_drag 500 320 620 420
  game_shot "$work/studio.png"

  # FIGHT! saves the locker; the ready overlay waits for Space.
  game_click 880 665
  sleep 0.3
  [ "$(art char)" != "$starter_char" ] && [ "$(art proj)" != "$starter_proj" ] || fail "locker not saved"
  game_key space
  sleep 0.8
  game_shot "$work/match.png"

  # Play: fire at the bots for a while, then wait to be beaten.
  games() { db "SELECT total_games FROM progress" 2>/dev/null || echo 0; }
  game_hold 640 200 6
  for _ in $(seq 240); do [ "$(games)" = 1 ] && break; sleep 0.5; done
  [ "$(games)" = 1 ] || fail "the match did not end"
  sleep 0.5
  game_shot "$work/game_over.png"
  kills=$(db "SELECT total_kills FROM progress")

  # RETRY, then Escape pauses and Quit to Menu ends the match with its award.
  game_click 565 422
  sleep 0.5
  game_key Escape
  game_click 640 434
  sleep 0.6
  [ "$(games)" = 2 ] || fail "quit to menu did not book the match"
  wait_near 1020 610 255 200 0 || fail "menu not shown after quitting: $(game_pixel 1020 610)"

  # The server got the score.
  serial=$(db "SELECT value FROM settings WHERE profile_id = 0 AND key = 'game_serial'")
  for _ in $(seq 20); do
    [ -n "$(sqlite3 "$work/lobby.db" "SELECT name FROM scores WHERE name = 'Ada'" 2>/dev/null)" ] && break
    sleep 0.3
  done
  [ -n "$(sqlite3 "$work/lobby.db" "SELECT name FROM scores WHERE name = 'Ada'")" ] || fail "no score on the server"

  # Dust for the shop, paid by the server; the profile is chosen again to read it.
  for _ in $(seq 12); do
    curl -sf -X POST "$INKCLASH_LOBBY_URL?action=add_dust" -H "Content-Type: application/json" \
      -d "{\"serial\": \"$serial\", \"amount\": 10}" > /dev/null || fail "award refused"
  done
  game_click 808 30
  sleep 0.6
  game_click 640 169
  game_click 640 429
  sleep 0.6
  game_click 976 30
  sleep 1.5
  game_shot "$work/shop_before.png"
  game_click 790 483
  for _ in $(seq 20); do
    [ "$(db "SELECT owned_items FROM dust_cache")" != "[]" ] && break
    sleep 0.3
  done
  game_shot "$work/shop_after.png"
  case "$(db "SELECT owned_items FROM dust_cache")" in *music_box*) ;; *) sleep 2; ls -la "$INKCLASH_DATA_DIR"; db "PRAGMA journal_mode"; db "SELECT * FROM dust_cache"; fail "music box not stored as owned: $(db "SELECT * FROM dust_cache") $(find "$INKCLASH_DATA_DIR" -name "*.db")";; esac
  echo "kills in the first match: $kills"
  game_close "$build"
SESSION
xvfb-run -a -n $((300 + RANDOM % 400)) -s "-screen 0 1600x900x24" bash "$work/session.sh"
echo "first session: profile, studio, match, retry, quit, shop - all good"

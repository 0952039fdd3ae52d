#!/usr/bin/env bash
# Settings survive a restart of the real game under Xvfb: touch controls on,
# graphics quality Low, Super moved to Q and full screen on, all by clicks and
# keys; the game is closed and started again. The second run opens in full
# screen (its picture scaled to the screen exactly as the first run left it),
# and after F11 its settings screen shows the same switches, quality and keys
# as the first run's did. (Without a window manager the X window keeps its
# size; the game's picture inside it is what shows full screen.)
set -euo pipefail
build=${1:?build dir}
. "$(cd "$(dirname "$0")" && pwd)/lib/one_game.sh"

cat > "$work/session.sh" <<'SESSION'
  . "$E2E_SESSION"
  setting() { sqlite3 "$INKCLASH_DATA_DIR/inkclash.db" "SELECT value FROM settings WHERE profile_id = 0 AND key = '$1'"; }
  same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }
  # A screenshot with the pointer out of the way, and crops of it: the
  # switches and quality buttons, the key boxes, and (in full screen, where
  # the 1280 x 720 picture is scaled up) the nav bar, title, switches and
  # quality buttons as they then show.
  shoot() {
    game_move 5 700
    sleep 0.4
    game_shot "$1.png"
    convert "$1.png" -crop 300x200+490+285 +repage "$1-display.png"
    convert "$1.png" -crop 350x276+1000+148 +repage "$1-keys.png"
    convert "$1.png" -crop 1100x600+0+0 +repage "$1-scaled.png"
  }

  GAME_LOG=$work/game.log game_start "$build"
  # A profile: + New Profile, a name, Return, PROCEED.
  game_click 640 642
  game_type "Sam"
  game_key Return
  game_click 640 429
  wait_near 1020 610 255 200 0 || fail "menu not shown"

  # SETTINGS: touch controls on, quality Low, Super on Q.
  game_click 640 30
  wait_near 505 310 225 225 232 || fail "settings not shown: $(game_pixel 505 310)"
  game_click 640 310
  wait_near 505 310 50 200 100 || fail "touch switch not on"
  game_click 533 442
  wait_near 505 442 200 80 80 || fail "Low not chosen"
  game_click 1059 302
  game_key q
  case "$(setting key_bindings)" in *'"super":["Q",""]'*) ;; *) fail "Q not stored: $(setting key_bindings)";; esac
  shoot "$work/first"

  # Full screen last: from now on the picture is scaled to the screen.
  game_click 640 370
  [ "$(setting fullscreen)" = 1 ] || fail "full screen stored as [$(setting fullscreen)]"
  [ "$(setting mobile_controls)" = 1 ] || fail "touch controls stored as [$(setting mobile_controls)]"
  [ "$(setting graphics_quality)" = 0 ] || fail "quality stored as [$(setting graphics_quality)]"
  shoot "$work/first_full"
  ! same "$work/first-scaled.png" "$work/first_full-scaled.png" || fail "full screen did not change the picture"
  game_close "$build" || fail "the first run did not end cleanly"

  # The second run opens in full screen: 1280 x 720 shown at 1600 x 900, so
  # every logical pixel is 1.25 window pixels.
  GAME_LOG=$work/game2.log game_start "$build"
  scaled_click() { game_click $(( $1 * 5 / 4 )) $(( $2 * 5 / 4 )); }
  scaled_click 640 169   # the profile
  scaled_click 640 429   # PROCEED
  sleep 0.8
  scaled_click 640 30    # SETTINGS
  sleep 0.8
  shoot "$work/second_full"
  same "$work/first_full-scaled.png" "$work/second_full-scaled.png" ||
    fail "the second run does not show the settings in full screen as the first left them"
  # F11 goes back to a window: the screen compares pixel by pixel with the first run's.
  game_key F11
  sleep 0.5
  [ "$(setting fullscreen)" = 0 ] || fail "F11 not stored"
  wait_near 505 310 50 200 100 || fail "touch controls not kept: $(game_pixel 505 310)"
  shoot "$work/second"
  same "$work/first-display.png" "$work/second-display.png" || fail "switches or quality differ after the restart"
  same "$work/first-keys.png" "$work/second-keys.png" || fail "the keys differ after the restart"
  game_close "$build" || fail "the second run did not end cleanly"
SESSION
run_session
echo "settings kept: touch controls, quality, a rebound key and full screen survive a restart"

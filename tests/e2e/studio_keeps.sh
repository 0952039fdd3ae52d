#!/usr/bin/env bash
# What a new player does in the first minutes, in the real game under Xvfb:
# draws on the character, leaves the studio with Escape, sees the drawing on
# the menu's pedestal and again in the reopened studio (and in the database),
# then deletes a profile: the game asks, NO keeps it, YES deletes it.
set -euo pipefail
build=${1:?build dir}
. "$(cd "$(dirname "$0")" && pwd)/lib/one_game.sh"

cat > "$work/session.sh" <<'SESSION'
  . "$E2E_SESSION"
  red() { near "$(game_pixel "$1" "$2")" 230 60 80; }
  wait_red() { wait_for red "$1" "$2"; }
  menu_shown() { wait_near 1020 610 255 200 0; }

  GAME_LOG=$work/game.log game_start "$build"

  # Two profiles: Bob (the picker closed with Escape), then Ada, played in 2D.
  game_click 640 642; game_type "Bob"; game_key Return; game_key Escape
  game_click 640 642; game_type "Ada"; game_key Return
  game_click 640 429
  menu_shown || fail "menu not shown: $(game_pixel 1020 610)"
  starter=$(db "SELECT art_data FROM drawn_art d JOIN profiles p ON p.id = d.profile_id WHERE p.name = 'Ada' AND art_type = 'char'" | md5sum)

  # LOCKER: clear the character (C), take the red swatch, draw across the middle.
  game_click 388 30
  sleep 0.6
  game_key c
  game_click 697 311
  game_drag 495 370 625 370
  red 560 370 || fail "stroke not painted: $(game_pixel 560 370)"
  game_shot "$work/studio_stroke.png"

  # Escape: back to the menu, the drawing saved and on the pedestal.
  game_key Escape
  menu_shown || fail "Escape did not leave the studio: $(game_pixel 1020 610)"
  wait_red 720 390 || fail "the menu shows another fighter: $(game_pixel 720 390)"
  game_shot "$work/menu_after_escape.png"
  [ "$(db "SELECT art_data FROM drawn_art d JOIN profiles p ON p.id = d.profile_id WHERE p.name = 'Ada' AND art_type = 'char'" | md5sum)" != "$starter" ] \
    || fail "the character was not stored"

  # The studio again: the stroke is there.
  game_click 388 30
  wait_red 560 370 || fail "the reopened studio lost the stroke: $(game_pixel 560 370)"
  game_key Escape
  menu_shown || fail "menu not shown again"

  # PROFILES: Bob's X asks first; NO keeps him, YES deletes him.
  game_click 808 30
  sleep 0.6
  game_click 828 239
  wait_red 545 401 || fail "no delete question: $(game_pixel 545 401)"
  game_shot "$work/delete_question.png"
  game_click 715 401
  [ "$(db "SELECT COUNT(*) FROM profiles WHERE name = 'Bob'")" = 1 ] || fail "NO deleted the profile"
  sleep 0.6
  game_click 828 239
  wait_red 545 401 || fail "no second question"
  game_click 565 401
  [ "$(db "SELECT COUNT(*) FROM profiles WHERE name = 'Bob'")" = 0 ] || fail "YES kept the profile"
  [ "$(db "SELECT COUNT(*) FROM profiles WHERE name = 'Ada'")" = 1 ] || fail "the other profile went too"
  game_close "$build"
SESSION
run_session 1280x720
echo "studio keeps its strokes through Escape, the menu shows them, deleting a profile asks - all good"

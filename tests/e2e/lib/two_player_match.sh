# The match part of two_players.sh (sourced there): the co-op match runs to its
# end on both sides, the host restarts and the guest follows, then the guest's
# process dies mid-match and the host's player leaves to the menu.
hud_live() {  # the HP bar holds colour (red or green), not the empty bar
  local px; px=$(game_pixel 70 692)
  near "$px" 230 60 80 || near "$px" 50 200 100
}
# Bots go for the fighters at once in a session's match, and nobody fights
# back here: the HUD is looked for as soon as it comes, not after a pause.
as_host; wait_for hud_live || fail "host shows no match"
as_guest; wait_for hud_live || fail "guest shows no match"
as_host; game_shot "$work/host_match.png"
as_guest; game_shot "$work/guest_match.png"

# Nobody fights back: the bots beat both fighters and the match ends for both.
for _ in $(seq 120); do [ "$(games_of host)" = 1 ] && break; sleep 0.5; done
[ "$(games_of host)" = 1 ] || fail "the co-op match did not end on the host"
for _ in $(seq 20); do [ "$(games_of guest)" = 1 ] && break; sleep 0.5; done
[ "$(games_of guest)" = 1 ] || fail "the guest did not learn of the end"
sleep 0.5
as_host; game_shot "$work/host_game_over.png"
as_guest; game_shot "$work/guest_game_over.png"

# RETRY on the host: a new match on both sides.
as_host
game_click 565 422
wait_for hud_live || fail "host did not restart"
as_guest; wait_for hud_live || fail "guest did not follow the restart"
game_shot "$work/guest_restarted.png"

# The guest's process dies mid-match: the host shows the lost connection; its
# player pauses and quits the session, back to the menu.
kill -9 "$guest_pid"
sleep 2
as_host
game_shot "$work/host_disconnected.png"
game_key Escape
game_click 640 408
sleep 1.2
game_shot "$work/host_menu.png"
wait_near 1020 610 255 200 0 || fail "host not back in the menu: $(game_pixel 1020 610)"

# A second session, player against player: the guest comes back and joins
# again, the host picks Private PvP and shoots the guest's fighter down. The lobby keeps the party's last mode
# (co-op), so two steps left give Private PvP; its badge is the red VS.
export DISPLAY=":$d2"
GAME_LOG=$work/guest2.log game_start "$build" INKCLASH_DATA_DIR="$work/guest/data" XDG_DATA_HOME="$work/guest/xdg" HOME="$work/guest" "${guest_env[@]}" \
  || fail "the guest's game did not open its window again"
guest_pid=$GAME_PID; guest_win=$GAME_WIN; pids+=("$guest_pid")
as_host
game_click 724 30; sleep 0.8
game_click 630 631; sleep 1
as_guest
game_click 640 169; game_click 640 429; sleep 0.8   # the existing profile, 2D
game_click 724 30; sleep 0.8
game_type "$(join_code 127.0.0.1)"
game_key Return
sleep 2
as_host
sleep 0.5
game_click 423 468; game_click 423 468
wait_near 640 226 230 60 80 || fail "the VS badge of a duel is not shown: $(game_pixel 640 226)"
game_click 1150 681
sleep 1.5
# The TRADE tab of the drawing phase opens the trade centre and keeps the
# session (its offer button is shown); Escape goes back to the drawing.
as_guest
game_click 892 30
wait_near 540 225 40 200 180 || fail "the TRADE tab did not open the trade centre: $(game_pixel 540 225)"
game_shot "$work/guest_trade_centre.png"
game_key Escape
sleep 1.2
pixel_near 540 225 40 200 180 && fail "Escape did not leave the trade centre"
game_shot "$work/guest_back_to_drawing.png"
# Before submitting, both offer a trade with the studio's TRADE button: the host
# swaps the lockers on its next frame and tells the guest, which swaps too.
char_of() { db_of "$1" "SELECT art_data FROM drawn_art WHERE art_type = 'char'" | md5sum; }
host_char=$(char_of host); guest_char=$(char_of guest)
[ "$host_char" != "$guest_char" ] || fail "both players drew the same character; the trade would show nothing"
as_guest; game_click 680 665; sleep 0.5
as_host; game_click 680 665
for _ in $(seq 20); do [ "$(char_of host)" != "$host_char" ] && [ "$(char_of guest)" != "$guest_char" ] && break; sleep 0.3; done
[ "$(char_of host)" != "$host_char" ] || fail "the host's locker did not change in the trade"
[ "$(char_of guest)" != "$guest_char" ] || fail "the guest's locker did not change in the trade"
# Each side kept what it gave away as the preset "Before trade".
for who in host guest; do
  [ "$(db_of "$who" "SELECT count(*) FROM presets WHERE name = 'Before trade' AND is_builtin = 0")" = 1 ] \
    || fail "the $who has no \"Before trade\" preset"
done
game_shot "$work/host_traded.png"
as_guest; game_click 880 665; sleep 0.5
as_host; game_click 880 665; sleep 0.8
game_key space
sleep 1.5
game_shot "$work/host_pvp.png"
duel_to_the_end "$work/host_pvp_over.png"
as_guest; game_shot "$work/guest_pvp_over.png"

# Only a duel's game-over has BACK TO MENU in the middle (co-op has RETRY and
# MENU either side of it). The guest leaves by it, then the host.
game_click 640 422
sleep 1.2
wait_near 1020 610 255 200 0 || fail "guest not back in the menu: $(game_pixel 1020 610)"
as_host
game_click 640 422
sleep 1.2
wait_near 1020 610 255 200 0 || fail "host not back in the menu after the duel: $(game_pixel 1020 610)"

# A third session: the host quits the running match from its pause menu; the
# guest is told "The host left the session." and goes to the menu with Escape.
game_click 724 30; sleep 0.8
game_click 630 631; sleep 1
as_guest
game_click 724 30; sleep 0.8
game_type "$(join_code 127.0.0.1)"
game_key Return
sleep 2
as_host
sleep 0.5
game_click 1150 681
sleep 1.5
as_guest; game_click 880 665; sleep 0.5
as_host; game_click 880 665; sleep 0.8
game_key space
sleep 1.5
hud_live || fail "the third match did not start on the host"
# A candy comes every ten seconds (no bots in a duel to end it first): the
# guest draws the candies the host has.
candy_px() {
  convert "$1" -crop 1190x580+45+45 +repage txt:- | grep -c -E '\((240,40,70|255,215,0|180,50,240|0,210,255)\)' || true
}
sleep 11
game_shot "$work/host_candy.png"
as_guest; game_shot "$work/guest_candy.png"
host_candy=$(candy_px "$work/host_candy.png"); guest_candy=$(candy_px "$work/guest_candy.png")
[ "$host_candy" -gt 0 ] || fail "no candy came on the host in eleven seconds"
[ "$guest_candy" -gt 0 ] || fail "the guest does not draw the host's candy ($host_candy pixels on the host)"
as_host
game_key Escape
game_click 640 408
as_guest
wait_near 640 271 60 120 255 || fail "the guest was not told the host left: $(game_pixel 640 271)"
game_shot "$work/guest_host_left.png"
game_key Escape
wait_near 1020 610 255 200 0 || fail "guest not back in the menu after the host left: $(game_pixel 1020 610)"
as_host
wait_near 1020 610 255 200 0 || fail "host not back in the menu after quitting: $(game_pixel 1020 610)"
game_close "$build" || fail "host did not exit cleanly"
as_guest
game_close "$build" || fail "guest did not exit cleanly"

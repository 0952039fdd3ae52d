#!/usr/bin/env bash
# Two copies of the game on one machine, each in its own X server, driven only
# by clicks and keys, inside a network namespace this test makes (only the
# loopback exists there, so the host's router search never leaves the machine):
# the host hosts, the guest joins by the join code, both meet in the party
# lobby, draw, submit and play; then the guest's process is killed mid-match
# and the host shows the lost connection and goes back to the menu.
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)

. "$(cd "$(dirname "$0")" && pwd)/lib/two_games.sh"
start_both


# Host: a profile, FRIENDS, Host Game. With only the loopback here, the host's
# address (and so its join code) is 127.0.0.1's.
as_host
new_profile "Hosty"
game_click 724 30; sleep 0.8
game_click 630 631; sleep 1
game_shot "$work/host_hosting.png"

# Guest: a profile, FRIENDS, the code, Return: "Connecting…", then the party lobby.
as_guest
new_profile "Guesty"
game_click 724 30; sleep 0.8
game_type "$(join_code 127.0.0.1)"
game_key Return
sleep 2
game_shot "$work/guest_lobby.png"
# The guest's lobby: the dark header band and no START button (only the host has one).
wait_near 100 80 35 35 45 || fail "guest not in the party lobby: $(game_pixel 100 80)"
as_host
sleep 0.5
game_shot "$work/host_lobby.png"
wait_near 1100 670 50 200 100 || fail "host's START not live: $(game_pixel 1100 670)"

# The host steps the mode to co-op (left from Solo wraps to Co-op Survival) and starts.
game_click 423 468
game_click 1150 681
sleep 1.5
game_shot "$work/host_draw.png"

# Both draw a stroke and submit; the guest first, then the host, then Space.
as_guest
sleep 0.5
game_drag 500 395 620 395
game_click 880 665
sleep 0.5
game_shot "$work/guest_submitted.png"
as_host
game_drag 500 395 620 420
game_click 880 665
sleep 0.8
game_shot "$work/host_ready.png"
game_key space
. "$(cd "$(dirname "$0")" && pwd)/lib/two_player_match.sh"
proxy_carried
echo "two players: join by code, party lobby, drawing phase, co-op match to its end, restart, guest killed, the trade centre in the drawing phase, a trade kept as \"Before trade\", a duel to its end, the host quitting - all good"

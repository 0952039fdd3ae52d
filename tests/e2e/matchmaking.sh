#!/usr/bin/env bash
# Online matchmaking between two copies of the game on one machine, through
# the local topic service (inkclash-pubsub), inside a network namespace of its
# own, driven only by clicks and keys. The topic starts full of garbage; the
# first player hosts and cancels (the service sees no announcement after the
# cancel), hosts again, and the second player's search finds it: both land in
# the drawing phase and play a duel to its end.
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
. "$(cd "$(dirname "$0")" && pwd)/lib/two_games.sh"

"$build/inkclash-pubsub" --host 127.0.0.1 --port 0 > "$work/pubsub.url" 2> "$work/pubsub.log" & pids+=($!)
for _ in $(seq 50); do [ -s "$work/pubsub.url" ] && break; sleep 0.1; done
INKCLASH_PUBSUB_URL=$(head -n1 "$work/pubsub.url")
[ -n "$INKCLASH_PUBSUB_URL" ] || { echo "FAIL: the topic service did not start"; cat "$work/pubsub.log"; exit 1; }
export INKCLASH_PUBSUB_URL
topic=$INKCLASH_PUBSUB_URL/inkclash_pvp_matchmaking
# The menu's button, hovered or not: READY (yellow) or CANCEL (red).
ready_shown() { local px; px=$(game_pixel 1020 610); near "$px" 255 204 0 || near "$px" 255 220 50; }
cancel_shown() { local px; px=$(game_pixel 1020 610); near "$px" 230 60 80 || near "$px" 255 100 100; }
announcements() { grep -c "POST /inkclash_pvp_matchmaking " "$work/pubsub.log" || true; }
# Garbage a searcher must pass over: not JSON-looking text, a host on no
# address, a broadcast address, a name too long, binary noise.
for junk in 'hello' '{"message":' "Nobody:$(join_code 0.0.0.0):pvp" "Bcast:$(join_code 255.255.255.255):pvp" \
  "$(printf 'n%.0s' $(seq 80)):$(join_code 127.0.0.1):pvp" "$(head -c 300 /dev/urandom | base64 -w0)"; do
  curl -fsS -X POST --data-binary "$junk" "$topic" > /dev/null || { echo "FAIL: cannot publish to the topic"; exit 1; }
done
before=$(announcements)

start_both
as_host; new_profile "Hosty"
as_guest; new_profile "Guesty"
# Three clicks on the mode card: SOLO SHOWDOWN -> ... -> ONLINE MATCHMAKING.
for side in as_host as_guest; do $side; game_click 195 350; game_click 195 350; game_click 195 350; done

# The host finds nobody (the garbage is skipped) and hosts: READY turns into
# the red CANCEL and the announcement reaches the topic.
as_host
game_click 1100 627
for _ in $(seq 50); do [ "$(announcements)" -gt "$before" ] && break; sleep 0.2; done
[ "$(announcements)" -gt "$before" ] || fail "the host announced nothing"
wait_for cancel_shown || fail "READY is not CANCEL while hosting: $(game_pixel 1020 610)"
game_shot "$work/host_hosting.png"
curl -fsS "$topic/json?poll=1&since=45s" | grep -q '"message":"Hosty:[0-9A-Z]*:pvp"' || fail "the announcement is not Hosty:<code>:pvp"

# CANCEL: READY again, and no announcement after it (the next would come
# about ten seconds after the first).
game_click 1100 627
sleep 0.5
wait_for ready_shown || fail "CANCEL did not turn back into READY: $(game_pixel 1020 610)"
after_cancel=$(announcements)
sleep 11
[ "$(announcements)" = "$after_cancel" ] || fail "the cancelled host still announced ($after_cancel, now $(announcements))"

# Host again; then the second player's search finds it.
game_click 1100 627
for _ in $(seq 50); do [ "$(announcements)" -gt "$after_cancel" ] && break; sleep 0.2; done
[ "$(announcements)" -gt "$after_cancel" ] || fail "the host did not announce again"
as_guest
game_click 1100 627
sleep 3
game_shot "$work/guest_draw.png"
as_host
game_shot "$work/host_draw.png"
for side in as_host as_guest; do
  $side
  ready_shown && fail "$side is still in the menu"
done

# Both draw and submit, the host starts: a duel, so the host's shots bring
# the guest's fighter down and both book the game.
as_guest; game_drag 500 395 620 395; game_click 880 665; sleep 0.5
as_host; game_drag 500 395 620 420; game_click 880 665; sleep 0.8
game_key space
sleep 1.5
game_shot "$work/host_duel.png"
duel_to_the_end "$work/host_duel_over.png"

# BACK TO MENU on both, then both windows close and both programs exit 0.
as_guest; game_click 640 422; sleep 1
as_host; game_click 640 422; sleep 1
for side in as_host as_guest; do
  $side
  wait_for ready_shown || fail "$side not back in the menu: $(game_pixel 1020 610)"
done
as_host; game_close "$build" || fail "the host did not exit cleanly"
as_guest; game_close "$build" || fail "the guest did not exit cleanly"
echo "matchmaking: garbage on the topic survived, host announced and cancelled, found by the second player, duel to its end - all good"

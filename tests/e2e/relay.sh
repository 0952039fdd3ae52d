#!/usr/bin/env bash
# Two copies of the game whose direct way is blocked: a firewall rule drops
# every connection to the host's game port, as behind a carrier-grade NAT or a
# router without UPnP. Both reach a real inkclash-relay by connecting out, each
# its own of two relay processes that share rooms on one nats-server; the
# host's hosting screen gets a relay room, the guest types the code with the
# room behind it, its direct attempt fails, and the session runs through the
# relays: the party lobby, the drawing phase and a duel to its end, booked in
# both databases.
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)

. "$(cd "$(dirname "$0")" && pwd)/lib/two_games.sh"
command -v nft > /dev/null || { echo "Skipped: nftables (nft) is not installed"; exit 77; }

# The game's port: nothing may reach it. Dropped rather than refused, so the
# guest's direct attempt waits out its time as it would on the internet.
game_port=25565
nft -f - <<NFT || { echo "FAIL: the firewall rule could not be set"; exit 1; }
table inet blocked_host {
  chain input {
    type filter hook input priority 0; policy accept;
    tcp dport $game_port drop
  }
}
NFT

# Two relay processes sharing their rooms on one NATS server, as on two
# machines behind one address: the host reaches the first, the guest the second.
command -v nats-server > /dev/null || { echo "FAIL: nats-server is not installed"; exit 1; }
nats_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
nats-server -a 127.0.0.1 -p "$nats_port" > "$work/nats.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do (exec 3<> "/dev/tcp/127.0.0.1/$nats_port") 2> /dev/null && break; sleep 0.1; done
start_relay() {  # NAME: starts one relay; its address goes to $work/NAME.out
  "$build/inkclash-relay" --port 0 --nats "nats://127.0.0.1:$nats_port" > "$work/$1.out" 2> "$work/$1.log" & pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$1.out" ] && break; sleep 0.1; done
  [ -s "$work/$1.out" ] || { echo "FAIL: the relay $1 did not start"; cat "$work/$1.log" "$work/nats.log"; exit 1; }
}
start_relay relay_a
start_relay relay_b
HOST_ENV="INKCLASH_RELAY_URL=$(head -n1 "$work/relay_a.out")"
GUEST_ENV="INKCLASH_RELAY_URL=$(head -n1 "$work/relay_b.out")"
start_both

as_host
new_profile "Walled"
game_click 724 30; sleep 0.8
game_click 630 631
room=""
for _ in $(seq 50); do
  room=$(sed -n 's/.*room \([A-Z0-9]\{6\}\) opened.*/\1/p' "$work/relay_a.log" | tail -n1)
  [ -n "$room" ] && break; sleep 0.2
done
[ -n "$room" ] || fail "the host opened no relay room: $(cat "$work/relay_a.log")"
sleep 0.5
game_shot "$work/host_hosting.png"

as_guest
new_profile "Outside"
game_click 724 30; sleep 0.8
game_type "$(join_code 127.0.0.1)-$room"
game_key Return
# The direct attempt waits out its 5 seconds, then the relay room takes over.
WAIT_SECONDS=20 wait_near 100 80 35 35 45 || fail "guest not in the party lobby through the relay: $(game_pixel 100 80)"
game_shot "$work/guest_lobby.png"
grep -q "room $room joined" "$work/relay_a.log" || fail "the host's relay saw no guest join room $room: $(cat "$work/relay_a.log")"
grep -q "$room" "$work/relay_b.log" || fail "the guest did not come through the second relay: $(cat "$work/relay_b.log")"

as_host
wait_near 1100 670 50 200 100 || fail "host's START not live: $(game_pixel 1100 670)"
# Left through the modes until the duel's red VS badge shows.
for _ in 1 2 3; do
  pixel_near 640 226 230 60 80 && break
  game_click 423 468; sleep 0.3
done
wait_near 640 226 230 60 80 || fail "the VS badge of a duel is not shown: $(game_pixel 640 226)"
game_click 1150 681
sleep 1.5

as_guest
sleep 0.5
game_drag 500 395 620 395
game_click 880 665
sleep 0.5
as_host
game_drag 500 395 620 420
game_click 880 665
sleep 0.8
game_key space
sleep 1.5
game_shot "$work/host_match.png"
duel_to_the_end "$work/host_duel_over.png"
as_guest; game_shot "$work/guest_duel_over.png"
# The host's port never answered: everything went through the relay.
# (The ruleset is read whole first: grep -q leaving early would break nft's pipe.)
rules=$(nft list ruleset)
grep -q "tcp dport $game_port drop" <<< "$rules" || fail "the firewall rule went away: $rules"
echo "relay: the host's port blocked, the guest joined room $room on another relay process (NATS), a duel to its end booked on both sides - all good"

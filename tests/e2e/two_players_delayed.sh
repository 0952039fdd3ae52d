#!/usr/bin/env bash
# The two-player run again with the guest's connection through a proxy that
# holds every byte 50 ms each way (a 100 ms round trip, as over the internet):
# joining, the drawing phase, matches, restarts, the trade and the duel all
# still work, and the proxy did carry the guest's connections.
set -euo pipefail
export INKCLASH_E2E_DELAY_MS=50
exec bash "$(cd "$(dirname "$0")" && pwd)/two_players.sh" "$@"

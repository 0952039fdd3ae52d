# The start of a session script written by a run that sourced lib/one_game.sh:
# the driver, the run's folders, fail (says why, keeps a screenshot and the
# game's log) and db (a query on the game's database).
set -euo pipefail
. "$E2E_LIB"
build=$E2E_BUILD
work=$E2E_WORK
fail() { echo "FAIL: $*"; game_shot "$work/fail.png" 2>/dev/null || true; cat "$work/game.log" || true; exit 1; }
db() { sqlite3 "$INKCLASH_DATA_DIR/inkclash.db" "$1"; }

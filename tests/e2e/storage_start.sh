#!/usr/bin/env bash
# The real program started on an empty data folder creates the database with
# its exact schema and the four built-in presets; on later starts a lost main
# file comes back from its mirror, a damaged newer mirror never wins, and a
# damaged main file is kept aside before its older mirror takes its place.
# Usage: storage_start.sh <build-dir>
set -euo pipefail

BUILD=$(cd "${1:?usage: storage_start.sh <build-dir>}" && pwd)
GAME="$BUILD/inkclash"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Every copy of the database stays inside the scratch folder.
export INKCLASH_DATA_DIR="$WORK/data"
export XDG_DATA_HOME="$WORK/share"
unset TEMP APPDATA ProgramData || true
DB="$INKCLASH_DATA_DIR/inkclash.db"
MIRROR="$XDG_DATA_HOME/Inkclash/inkclash.db"

fail() { echo "FAIL: $*"; exit 1; }

# Starts the game under a virtual display, waits until its database holds the
# built-in presets (at most 30 s), lets it run two more seconds, then closes it
# with SIGTERM (a window close) and checks it ended cleanly.
run_game() {
    local log="$WORK/run$1.log" pidfile="$WORK/game.pid"
    rm -f "$pidfile"
    # Display numbers from 140 up: "xvfb-run -a" scripts started at the same
    # moment from the same number can pick the same display.
    xvfb-run -a -n 140 sh -c 'echo $$ > "$0"; exec "$1"' "$pidfile" "$GAME" >"$log" 2>&1 &
    local runner=$!
    local waited=0
    until [ -s "$pidfile" ] && [ -f "$DB" ] &&
        [ "$(sqlite3 "$DB" "SELECT count(*) FROM presets WHERE is_builtin = 1" 2>/dev/null || true)" = "4" ]; do
        sleep 0.2
        waited=$((waited + 1))
        if [ $waited -ge 150 ] || ! kill -0 "$runner" 2>/dev/null; then
            cat "$log"
            [ -s "$pidfile" ] && kill -TERM "$(cat "$pidfile")" 2>/dev/null || true
            wait "$runner" || true
            fail "run $1: the game did not create its database"
        fi
    done
    sleep 2
    kill -TERM "$(cat "$pidfile")"
    local status=0
    wait "$runner" || status=$?
    [ "$status" -eq 0 ] || { cat "$log"; fail "run $1: the game exited with status $status"; }
}

# ---- 1. Fresh install ----
run_game 1
[ -f "$DB" ] || fail "no database at $DB"
EXPECTED_SCHEMA="CREATE TABLE profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, display_color TEXT DEFAULT '60,120,255', created_at REAL, last_played REAL);
CREATE TABLE sqlite_sequence(name,seq);
CREATE TABLE progress (profile_id INTEGER PRIMARY KEY, ap_level INTEGER DEFAULT 1, ap_xp INTEGER DEFAULT 0, total_kills INTEGER DEFAULT 0, total_games INTEGER DEFAULT 0, best_kills INTEGER DEFAULT 0, ai_preset_tries INTEGER DEFAULT 3);
CREATE TABLE settings (profile_id INTEGER, key TEXT, value TEXT, PRIMARY KEY (profile_id, key));
CREATE TABLE drawn_art (profile_id INTEGER, art_type TEXT, art_data TEXT, PRIMARY KEY (profile_id, art_type));
CREATE TABLE friends (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id INTEGER, name TEXT, ip_address TEXT);
CREATE TABLE presets (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id INTEGER, name TEXT, is_builtin INTEGER DEFAULT 0, data_json TEXT, created_at REAL);
CREATE TABLE dust_cache (profile_id INTEGER PRIMARY KEY, dust REAL DEFAULT 0.0, owned_items TEXT DEFAULT '[]', equipped_items TEXT DEFAULT '[]');"
SCHEMA=$(sqlite3 "$DB" .schema)
[ "$SCHEMA" = "$EXPECTED_SCHEMA" ] || { diff <(echo "$EXPECTED_SCHEMA") <(echo "$SCHEMA") || true; fail "schema differs"; }
[ "$(sqlite3 "$DB" 'PRAGMA journal_mode')" = "wal" ] || fail "journal mode is not WAL"
[ "$(sqlite3 "$DB" 'PRAGMA quick_check')" = "ok" ] || fail "database fails its check"
NAMES=$(sqlite3 "$DB" "SELECT group_concat(name, '|') FROM (SELECT name FROM presets WHERE is_builtin = 1 AND profile_id = 0 ORDER BY id)")
[ "$NAMES" = "Fire Brawler|Stealth Assassin|Tanker Mech|Paper Cube" ] || fail "built-in presets: $NAMES"
# Each holds six pictures and its three scripts.
GOOD=$(sqlite3 "$DB" "SELECT count(*) FROM presets WHERE is_builtin = 1 AND json_valid(data_json)
    AND length(json_extract(data_json, '\$.char')) > 100 AND length(json_extract(data_json, '\$.proj')) > 100
    AND length(json_extract(data_json, '\$.super')) > 100 AND length(json_extract(data_json, '\$.hyper')) > 100
    AND length(json_extract(data_json, '\$.accessory')) > 100 AND length(json_extract(data_json, '\$.pet')) > 100
    AND (SELECT count(*) FROM json_each(data_json, '\$.scripts')) = 3")
[ "$GOOD" = "4" ] || fail "only $GOOD built-in presets hold six pictures and three scripts"
PAPER_HIT=$(sqlite3 "$DB" "SELECT json_extract(data_json, '\$.scripts.\"ON HIT\"') FROM presets WHERE name = 'Paper Cube'")
[ "$PAPER_HIT" = "PANIC EXPLODE" ] || fail "Paper Cube ON HIT is $PAPER_HIT"
# A built-in picture is a real 80 x 80 RGBA PNG.
sqlite3 "$DB" "SELECT json_extract(data_json, '\$.char') FROM presets WHERE name = 'Tanker Mech'" | base64 -d >"$WORK/char.png"
[ "$(identify -format '%w x %h' "$WORK/char.png")" = "80 x 80" ] || fail "built-in picture is not 80 x 80"

# ---- 2. A lost main file comes back from its mirror, with all rows ----
mkdir -p "$(dirname "$MIRROR")"
cp "$DB" "$MIRROR"
sqlite3 "$MIRROR" "INSERT INTO profiles (name, created_at, last_played) VALUES ('Mirror Hero', 1.0, 1.0);
                   INSERT INTO progress (profile_id, ap_level) VALUES (1, 17);"
rm -f "$DB" "$DB-wal" "$DB-shm"
run_game 2
[ "$(sqlite3 "$DB" "SELECT name || ':' || ap_level FROM profiles JOIN progress ON progress.profile_id = profiles.id")" = "Mirror Hero:17" ] ||
    fail "main file was not restored from the mirror"
[ "$(sqlite3 "$DB" 'SELECT count(*) FROM presets')" = "4" ] || fail "built-in presets were duplicated"

# ---- 3. A damaged, newer mirror never wins and is replaced ----
head -c 9000 /dev/urandom >"$MIRROR"
touch -d '+1 hour' "$MIRROR"
run_game 3
grep -q "Ignoring damaged database copy" "$WORK/run3.log" || { cat "$WORK/run3.log"; fail "damaged mirror not reported"; }
[ "$(sqlite3 "$DB" 'SELECT name FROM profiles')" = "Mirror Hero" ] || fail "a damaged mirror replaced the main file"
[ "$(sqlite3 "$MIRROR" 'PRAGMA quick_check')" = "ok" ] || fail "the damaged mirror was not repaired"
[ "$(sqlite3 "$MIRROR" 'SELECT name FROM profiles')" = "Mirror Hero" ] || fail "the repaired mirror lacks the profile"

# ---- 4. A damaged main file is kept aside, then restored from its older mirror ----
head -c 12000 /dev/urandom >"$WORK/garbage"
rm -f "$DB-wal" "$DB-shm"
cp "$WORK/garbage" "$DB"
touch -d '-1 hour' "$MIRROR"
run_game 4
grep -q "could not be read; it was kept as $DB.damaged-" "$WORK/run4.log" || { cat "$WORK/run4.log"; fail "damaged main file not reported"; }
KEPT=$(find "$INKCLASH_DATA_DIR" -maxdepth 1 -name 'inkclash.db.damaged-*' ! -name '*-wal')
[ "$(echo "$KEPT" | grep -c .)" = "1" ] || fail "expected one kept damaged file, found: $KEPT"
cmp -s "$KEPT" "$WORK/garbage" || fail "the kept file does not hold the damaged bytes"
[ "$(sqlite3 "$DB" 'SELECT name FROM profiles')" = "Mirror Hero" ] || fail "the main file was not restored from the mirror"
[ -f "$INKCLASH_DATA_DIR/inkclash.db.lock" ] || fail "no lock file beside the database"

echo "storage_start: 4 passed, 0 failed"

#!/usr/bin/env bash
# scripts/sql_check.py on a small stand-in tree: SQL inside storage/ and game
# texts that only look like SQL pass; each kind of SQL planted outside storage/
# fails and is named with its file and line.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CHECK="$ROOT/scripts/sql_check.py"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

clean_tree() {
  rm -rf "$T/src"
  mkdir -p "$T/src/storage" "$T/src/app" "$T/src/screens"
  cat > "$T/src/storage/store.cpp" <<'CPP'
#include <sqlite3.h>
#include "storage/sql_statement.h"
void f(sqlite3* con) { sqlite3_exec(con, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); }
const char* q = "SELECT value FROM settings WHERE key = ?";
CPP
  cat > "$T/src/app/menu.cpp" <<'CPP'
// Profiles are kept by the store (it calls sqlite3_exec; we never do).
/* "SELECT name FROM profiles" would be wrong here */
const char* a = "Select a profile from the list";
const char* b = "Delete";
const char* c = "Update available: restart to install";
const char* d = "BEGINNER";
char e = '"';
long f = 1'000'000;
const char* g = "Created \"INSERT\" at 3";
CPP
}

expect_pass() {
  local out
  out=$(python3 "$CHECK" "$T/src") || fail "$1: expected a pass, got: $out"
}

expect_fail() { # expect_fail WHAT FILE-LINE
  local out rc=0
  out=$(python3 "$CHECK" "$T/src") || rc=$?
  [ "$rc" = 1 ] || fail "$1: expected exit 1, got $rc: $out"
  grep -qF "$2" <<<"$out" || fail "$1: expected '$2' in: $out"
}

clean_tree
expect_pass "storage/ and look-alike texts"

plant() { # plant FILE CONTENT: adds one offending file to a clean tree
  clean_tree
  printf '%s\n' "$2" > "$T/src/$1"
}

plant screens/list.cpp $'int n;\nvoid g(sqlite3* db) {}'
expect_fail "the sqlite3 type" "screens/list.cpp:2: uses SQLite directly"

plant screens/list.cpp $'void g() { sqlite3_close(nullptr); }'
expect_fail "an sqlite3_ call" "screens/list.cpp:1: uses SQLite directly (sqlite3_close)"

plant screens/list.cpp $'long n = 1\'000; void g(sqlite3* db);'
expect_fail "after a digit separator" "screens/list.cpp:1: uses SQLite directly"

plant app/x.h '#include <sqlite3.h>'
expect_fail "SQLite's header" "app/x.h:1: includes sqlite3.h"

plant app/x.cpp '#include "storage/sql_statement.h"'
expect_fail "the store's statement header" "app/x.cpp:1: includes storage/sql_statement.h"

plant app/x.cpp 'auto* q = "SELECT id, name FROM profiles WHERE id != ?";'
expect_fail "a query" 'app/x.cpp:1: SQL text "SELECT id, name FROM profiles'

plant app/x.cpp $'\nauto* q = "INSERT OR REPLACE INTO settings (key) "\n          "VALUES (?)";'
expect_fail "a statement split over literals" 'app/x.cpp:2: SQL text "INSERT OR REPLACE INTO settings'

plant app/x.cpp 'auto* q = R"(DELETE FROM drawn_art WHERE art_type = ?)";'
expect_fail "a raw string" 'app/x.cpp:1: SQL text "DELETE FROM drawn_art'

plant app/x.cpp 'run("UPDATE progress SET ap_xp = 0");'
expect_fail "an update" 'app/x.cpp:1: SQL text "UPDATE progress SET'

for keyword in "BEGIN IMMEDIATE" COMMIT ROLLBACK "PRAGMA journal_mode=WAL" "CREATE TABLE t (x)" "ALTER TABLE t ADD y"; do
  plant app/x.cpp "exec(\"$keyword\");"
  expect_fail "$keyword" "app/x.cpp:1: SQL text \"$keyword"
done

# The real tree passes.
python3 "$CHECK" "$ROOT/src" > /dev/null || fail "src/ itself"
echo "sql_check: ok"

#!/usr/bin/env bash
# scripts/unity_names.py on a small stand-in tree: public functions, members
# defined out of their class and platform variants of one interface pass; a
# helper, a constant or a type defined in two files fails and names both.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CHECK="$ROOT/scripts/unity_names.py"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

clean_tree() {
  rm -rf "$T/src"
  mkdir -p "$T/src/screens" "$T/src/match" "$T/src/platform"
  printf 'void draw_menu();\nstruct Menu { void show(); };\n' > "$T/src/screens/menu.h"
  cat > "$T/src/screens/menu.cpp" <<'CPP'
#include "screens/menu.h"
namespace {
constexpr int GAP = 4;
bool near_edge(int x) { return x < GAP; }
}  // namespace
void draw_menu() {}
void Menu::show() {}
CPP
  printf 'void draw_shop();\n' > "$T/src/screens/shop.h"
  cat > "$T/src/screens/shop.cpp" <<'CPP'
#include "screens/shop.h"
namespace {
// bool near_edge(int x) is only mentioned in this comment
constexpr int SHOP_GAP = 4;
}  // namespace
void draw_shop() {}
void Menu::show_all() {}
CPP
  printf 'int open_file();\n' > "$T/src/platform/file_io.h"
  printf 'namespace {\nint last_error() { return 1; }\n}\nint open_file() { return last_error(); }\n' > "$T/src/platform/file_io_posix.cpp"
  printf 'namespace {\nint last_error() { return 2; }\n}\nint open_file() { return last_error(); }\n' > "$T/src/platform/file_io_windows.cpp"
}

expect_pass() {
  local out
  out=$(python3 "$CHECK" "$T/src") || fail "$1: expected a pass, got: $out"
}

expect_fail() { # expect_fail WHAT NAME
  local out
  if out=$(python3 "$CHECK" "$T/src"); then fail "$1: expected a failure"; fi
  grep -q "^$2: defined in .*screens/menu.cpp" <<< "$out" || fail "$1: $2 not named with its files: $out"
}

clean_tree
expect_pass "a clean tree"

clean_tree
printf 'namespace {\nbool near_edge(int x) { return x > 0; }\n}\n' > "$T/src/match/solo.cpp"
expect_fail "a helper in two files" near_edge

clean_tree
printf 'namespace {\nconstexpr int GAP = 8;\n}\n' > "$T/src/match/solo.cpp"
expect_fail "a constant in two files" GAP

clean_tree
printf 'struct Menu2 {};\nnamespace {\nstruct Cell { int x; };\n}\n' > "$T/src/match/solo.cpp"
printf 'namespace {\nstruct Cell {\n  int y;\n};\n}\n' >> "$T/src/screens/menu.cpp"
expect_fail "a type in two files" Cell

echo "unity names check: all cases as expected"

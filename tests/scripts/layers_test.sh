#!/usr/bin/env bash
# scripts/layers.py on small trees: a clean one passes, and each kind of
# planted fault fails with a line that names it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# A tree that keeps every rule: each folder includes only its own layer or lower.
clean() {
  rm -rf "$T/src" && mkdir -p "$T"/src/{platform,render,net,online,storage,combat,match,screens,devconsole,studio,app}
  echo '#pragma once' > "$T/src/platform/draw.h"
  printf '#include "platform/draw.h"\n' > "$T/src/render/button.h"
  printf '#include "render/button.h"\n' > "$T/src/combat/bot.h"
  printf '#include "combat/bot.h"\n#include "net/x.h"\n' > "$T/src/screens/menu.cpp"
  printf '#include "screens/menu.h"\n' > "$T/src/studio/canvas.cpp"
  printf '#include "studio/canvas.h"\n#include "app/app_state.h"\n' > "$T/src/app/game_app.cpp"
  printf '#if defined(_WIN32)\n#endif\n' > "$T/src/platform/file_io.h"
}

failures=0
expect() { # expect pass|fail TEXT WHAT: runs the check on the tree
  local want=$1 text=$2 what=$3 out rc=0
  out=$(python3 "$ROOT/scripts/layers.py" "$T/src" 2>&1) || rc=$?
  if { [ "$want" = pass ] && [ $rc -eq 0 ]; } || { [ "$want" = fail ] && [ $rc -ne 0 ] && grep -qF -- "$text" <<<"$out"; }; then
    echo "ok: $what"
  else
    echo "FAILED: $what (exit $rc)"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1))
  fi
}

clean; expect pass "" "a tree that keeps the rules passes"
clean; printf '#include "screens/menu.h"\n' > "$T/src/combat/candy.cpp"
expect fail "combat/ includes screens/, a higher layer" "an include of a higher layer fails"
clean; printf '#include "app/app_state.h"\n' > "$T/src/studio/x.cpp"
expect fail "studio/ includes app/" "an include of app/ from outside fails"
clean; printf '#include "render/button.h"\n' > "$T/src/platform/y.cpp"
expect fail "platform/ includes render/, a higher layer" "the ground layer including anything fails"
clean; printf '#include "combat/bot.h"\n' > "$T/src/render/z.cpp"
expect fail "circle" "a circle fails"
clean; printf 'int f() {\n#ifdef __EMSCRIPTEN__\n  return 1;\n#endif\n  return 0;\n}\n' > "$T/src/online/update.cpp"
expect fail "a test of the build's system outside platform/" "a system test outside platform/ fails"
clean; mkdir -p "$T/src/extras" && printf '#include "platform/draw.h"\n' > "$T/src/extras/a.cpp"
expect fail "extras/ has no place in the layer order" "a folder outside the order fails"

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"

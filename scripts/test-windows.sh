#!/usr/bin/env bash
# The Windows build and its smoke test: cross-builds the program (libraries
# from the cache when it holds them), then runs it under wine in Xvfb
# (tests/e2e/windows/smoke.sh). Prints the time of each stage and exits
# non-zero when either fails.
set -euo pipefail
cd "$(dirname "$0")/.."

RUN_TOOLS=(wine wine64 xvfb xauth xdotool x11-utils imagemagick sqlite3 libx11-dev gcc libgl1-mesa-dri)
missing=()
for p in "${RUN_TOOLS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "test-windows: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

t0=$(date +%s)
./scripts/build-windows.sh
t1=$(date +%s)
tests/e2e/windows/smoke.sh build-windows
t2=$(date +%s)
echo "test-windows: build $(( t1 - t0 )) s, wine smoke test $(( t2 - t1 )) s"
echo "1 passed, 0 failed"

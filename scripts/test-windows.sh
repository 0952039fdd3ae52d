#!/usr/bin/env bash
# The Windows build and its runs under wine in Xvfb: cross-builds the program
# (libraries from the cache when it holds them), then runs the smoke test
# (tests/e2e/windows/smoke.sh) and the automatic update against the project's
# own web site program (tests/e2e/windows/update_install.sh). Prints the time
# of each stage and exits non-zero when any fails.
set -euo pipefail
cd "$(dirname "$0")/.."

RUN_TOOLS=(wine wine64 xvfb xauth xdotool x11-utils imagemagick sqlite3 libx11-dev gcc libgl1-mesa-dri openssl python3)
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
# The update run's web site is the native server program, from the native
# build folder INKCLASH_NATIVE_BUILD (default build/, set up when missing).
native=${INKCLASH_NATIVE_BUILD:-build}
if [ ! -f "$native/CMakeCache.txt" ]; then
  ./scripts/install-deps.sh
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKCLASH_UNIT_TESTS=OFF > /dev/null
fi
cmake --build "$native" -j"$(nproc)" --target inkclash-website
t1=$(date +%s)
tests/e2e/windows/smoke.sh build-windows
t2=$(date +%s)
tests/e2e/windows/update_install.sh build-windows "$native/inkclash-website"
t3=$(date +%s)
echo "test-windows: build $(( t1 - t0 )) s, wine smoke test $(( t2 - t1 )) s, update install $(( t3 - t2 )) s"
echo "2 passed, 0 failed"

#!/usr/bin/env bash
# Builds the browser version (scripts/build-browser.sh), serves it on a free
# loopback port and runs the browser tests (tests/browser/) in Debian's
# headless Chromium. Prints the time of each stage, the page's download size
# and the frame times measured in the page: the light solo match of the
# player's page, and the heavy match of the frame benchmark in the measuring
# build (INKCLASH_PAGE_MEASURE=1, built beside it into <output>-measure and
# served on a port of its own); exits non-zero on any failure.
# The sessions (tests/browser/session_test.js) play through the real
# inkclash-relay against the real desktop game under Xvfb, and matchmake on
# the real inkclash-pubsub, all from the native build in
# INKCLASH_NATIVE_BUILD (default build-test, built here when its programs are
# missing); they print "session NAME: ok" each.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${INKCLASH_BROWSER_OUT:-$ROOT/build-browser}
CACHE=${INKCLASH_BROWSER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/inkclash}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

T=$(now)
INKCLASH_BROWSER_OUT=$OUT ./scripts/build-browser.sh
MEASURE_OUT=$OUT-measure
INKCLASH_BROWSER_OUT=$MEASURE_OUT INKCLASH_PAGE_MEASURE=1 ./scripts/build-browser.sh
echo "stage browser build: $(since "$T")s"

# Chromium from Debian; the test driver from npm, kept outside the checkout
# and keyed on the test's package file.
T=$(now)
# Chromium, and Node.js with npm for the test driver (a machine that already
# has a node and npm of its own keeps them).
want=()
dpkg -s chromium >/dev/null 2>&1 || want+=(chromium)
command -v node >/dev/null 2>&1 || want+=(nodejs)
command -v npm >/dev/null 2>&1 || want+=(npm)
if [ ${#want[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${want[@]}" >/dev/null
fi
NODE_DIR=$CACHE/browser-test-node-$(sha256sum tests/browser/package.json | cut -c1-12)
if [ ! -d "$NODE_DIR/node_modules/playwright-core" ]; then
  mkdir -p "$NODE_DIR" && cp tests/browser/package.json "$NODE_DIR/"
  (cd "$NODE_DIR" && npm install --no-audit --no-fund --silent)
fi
echo "stage browser test tools: $(since "$T")s"

raw=0 packed=0
for f in "$OUT"/inkclash.{html,js,wasm,data}; do
  raw=$((raw + $(stat -c %s "$f")))
  packed=$((packed + $(gzip -9 -c "$f" | wc -c)))
done
awk -v r="$raw" -v p="$packed" 'BEGIN { printf "download size: %.2f MB (%.2f MB gzip-compressed)\n", r / 1048576, p / 1048576 }'

T=$(now)
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
PORT=$(free_port)
python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$OUT" >"$OUT/http.log" 2>&1 &
server=$!
MEASURE_PORT=$(free_port)
python3 -m http.server "$MEASURE_PORT" --bind 127.0.0.1 --directory "$MEASURE_OUT" >"$MEASURE_OUT/http.log" 2>&1 &
measure_server=$!
trap 'kill "$server" "$measure_server" 2>/dev/null || true' EXIT
for p in "$PORT" "$MEASURE_PORT"; do
  for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$p/inkclash.html')" 2>/dev/null && break
    sleep 0.1
  done
done
rc=0
node tests/browser/capped_body_test.js || rc=$?
NODE_PATH=$NODE_DIR/node_modules node tests/browser/page_test.js "http://127.0.0.1:$PORT/inkclash.html" \
  "http://127.0.0.1:$MEASURE_PORT/inkclash.html" || rc=$?
echo "stage browser tests: $(since "$T")s"

# ---- sessions through the relay ---------------------------------------------
T=$(now)
NATIVE=${INKCLASH_NATIVE_BUILD:-$ROOT/build-test}
if [ ! -x "$NATIVE/inkclash" ] || [ ! -x "$NATIVE/inkclash-relay" ] || [ ! -x "$NATIVE/inkclash-pubsub" ]; then
  cmake -S "$ROOT" -B "$NATIVE" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DINKCLASH_UNIT_TESTS=OFF >/dev/null
  cmake --build "$NATIVE" -j"${JOBS:-4}" --target inkclash inkclash-relay inkclash-pubsub
fi
for p in Xvfb xdotool import sqlite3; do
  command -v "$p" >/dev/null || { echo "session tests: $p is missing (xvfb, xdotool, imagemagick, sqlite3)"; exit 1; }
done
SWORK=$(mktemp -d)
for _ in $(seq 100); do
  DNUM=$((600 + RANDOM % 200))
  [ ! -e "/tmp/.X$DNUM-lock" ] && [ ! -e "/tmp/.X11-unix/X$DNUM" ] && break
done
Xvfb ":$DNUM" -screen 0 1280x720x24 -nolisten tcp >"$SWORK/xvfb.log" 2>&1 &
xvfb=$!
"$NATIVE/inkclash-relay" --host 127.0.0.1 --port 0 --ws-port 0 >"$SWORK/relay.out" 2>"$SWORK/relay.log" &
relay=$!
# The matchmaking notice board the page and the desktop game meet on.
"$NATIVE/inkclash-pubsub" --host 127.0.0.1 --port 0 >"$SWORK/pubsub.out" 2>"$SWORK/pubsub.log" &
pubsub=$!
trap 'kill "$server" "$measure_server" "$xvfb" "$relay" "$pubsub" 2>/dev/null || true; rm -rf "$SWORK"' EXIT
for _ in $(seq 100); do [ -s "$SWORK/relay.out" ] && [ -s "$SWORK/pubsub.out" ] && break; sleep 0.1; done
for _ in $(seq 100); do DISPLAY=":$DNUM" xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
read -r TCP_RELAY WS_RELAY < "$SWORK/relay.out" || true
if [ -z "${WS_RELAY:-}" ]; then
  echo "session tests: the relay did not start"; cat "$SWORK/relay.log"; exit 1
fi
PUBSUB=$(head -n1 "$SWORK/pubsub.out")
if [ -z "$PUBSUB" ]; then
  echo "session tests: the notice board did not start"; cat "$SWORK/pubsub.log"; exit 1
fi
NODE_PATH=$NODE_DIR/node_modules node tests/browser/session_test.js "http://127.0.0.1:$PORT/inkclash.html" \
  "$WS_RELAY" "$TCP_RELAY" "$SWORK/relay.log" "$NATIVE" ":$DNUM" "$PUBSUB" || rc=$?
echo "stage browser sessions: $(since "$T")s"
exit $rc

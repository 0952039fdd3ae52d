#!/usr/bin/env bash
# Builds the browser version (scripts/build-browser.sh), serves it on a free
# loopback port and runs the browser tests (tests/browser/) in Debian's
# headless Chromium. Prints the time of each stage, the page's download size
# and the frame time measured in the page; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${INKCLASH_BROWSER_OUT:-$ROOT/build-browser}
CACHE=${INKCLASH_BROWSER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/inkclash}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

T=$(now)
INKCLASH_BROWSER_OUT=$OUT ./scripts/build-browser.sh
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
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$OUT" >"$OUT/http.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$PORT/inkclash.html')" 2>/dev/null && break
  sleep 0.1
done
rc=0
NODE_PATH=$NODE_DIR/node_modules node tests/browser/page_test.js "http://127.0.0.1:$PORT/inkclash.html" || rc=$?
echo "stage browser tests: $(since "$T")s"
exit $rc

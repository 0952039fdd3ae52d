#!/usr/bin/env bash
# Installs the Debian packages the game, its tests and its lobby server need.
# Idempotent: it asks apt only when something is missing, and says nothing then.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ccache python3
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-gfx-dev
  libfontconfig-dev fonts-liberation fonts-dejavu-core
  libsqlite3-dev sqlite3 nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libminiupnpc-dev libzip-dev libcpp-httplib-dev libpng-dev
  libpq-dev postgresql
  nats-server libnats-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libfuzzer-14-dev
  xvfb xauth xdotool imagemagick curl
  iproute2 nftables miniupnpd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Cross-builds the Windows program on Debian: build-windows/Inkclash(Game).exe
# (static, importing only Windows system DLLs) with its fonts beside it.
#
# The libraries it links are built once by scripts/windows-deps.sh into a cache
# folder outside the checkout, named after a hash of that script and the
# toolchain file, so later runs only compile the game (with ccache).
#   INKCLASH_WINDOWS_DEPS_CACHE  where the cached libraries live
#                                (default ${XDG_CACHE_HOME:-~/.cache}/inkclash)
#   BUILD_TYPE                   CMake build type (default Release)
# Prints the time of each stage.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/build-windows
HOST=x86_64-w64-mingw32
BUILD_TYPE=${BUILD_TYPE:-Release}
stage_start=$(date +%s)
stage() { # stage NAME: prints the time since the previous stage
  local now; now=$(date +%s)
  printf 'build-windows: %-12s %4d s\n' "$1" $(( now - stage_start ))
  stage_start=$now
}

# --- cross tools -----------------------------------------------------------
TOOLS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
       libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
       cmake ninja-build pkg-config dpkg-dev tcl make gcc ccache nlohmann-json3-dev fonts-liberation fonts-dejavu-core)
missing=()
for p in "${TOOLS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
# The libraries are built from Debian's source packages, which need deb-src entries.
need_src_update=0
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "build-windows: adding Debian source package entries"
  # The same mirrors as the binary entries, for source packages too.
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/inkclash-deb-src.list > /dev/null
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" | $SUDO tee "/etc/apt/sources.list.d/inkclash-src-$(basename "$f")" > /dev/null
  done
  need_src_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ $need_src_update -eq 1 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-windows: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi
stage tools

# --- dependencies, cached ----------------------------------------------------
CACHE_ROOT=${INKCLASH_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/inkclash}
key=$(cat "$ROOT/scripts/windows-deps.sh" "$ROOT/cmake/windows/mingw-w64-x86_64.cmake" | sha256sum | cut -c1-16)
export WIN_PREFIX=$CACHE_ROOT/windows-deps-$key
if [ ! -f "$WIN_PREFIX/.complete" ]; then
  echo "build-windows: building the Windows libraries into $WIN_PREFIX (once)"
  work=$CACHE_ROOT/windows-deps-$key.work
  rm -rf "$WIN_PREFIX" "$work"
  mkdir -p "$CACHE_ROOT"
  WIN_PREFIX=$WIN_PREFIX WORK=$work "$ROOT/scripts/windows-deps.sh"
  rm -rf "$work"
  touch "$WIN_PREFIX/.complete"
  # Older keys are dead weight once this one is complete.
  find "$CACHE_ROOT" -maxdepth 1 -name 'windows-deps-*' ! -name "windows-deps-$key" -exec rm -rf {} +
else
  echo "build-windows: Windows libraries cached in $WIN_PREFIX"
fi
stage dependencies

# --- the game ----------------------------------------------------------------
export PKG_CONFIG_LIBDIR=$WIN_PREFIX/lib/pkgconfig PKG_CONFIG_PATH=
# A build configured against other libraries keeps their paths in its cache:
# start it afresh when the libraries changed.
if [ -d "$OUT/obj" ] && [ "$(cat "$OUT/obj/.deps-key" 2>/dev/null)" != "$key" ]; then
  rm -rf "$OUT/obj"
fi
mkdir -p "$OUT/obj"
echo "$key" > "$OUT/obj/.deps-key"
cmake -G Ninja -S "$ROOT" -B "$OUT/obj" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/windows/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DCMAKE_UNITY_BUILD=ON -DINKCLASH_BUILD_TESTS=OFF -DINKCLASH_BUILD_BENCH=OFF \
  -DINKCLASH_BUILD_SERVER=OFF > "$OUT.configure.log" 2>&1 || { cat "$OUT.configure.log"; exit 1; }
mv "$OUT.configure.log" "$OUT/configure.log"
stage configure
cmake --build "$OUT/obj" -j"${JOBS:-$(nproc)}" --target inkclash
exe="$OUT/Inkclash(Game).exe"
cp "$OUT/obj/Inkclash(Game).exe" "$exe"
$HOST-strip "$exe"
# No fontconfig on Windows: the game looks for its fonts beside the program.
for style in Regular Bold Italic BoldItalic; do
  cp "/usr/share/fonts/truetype/liberation/LiberationSans-$style.ttf" "$OUT/"
done
# DejaVu Sans draws the symbols Liberation Sans lacks (check marks, arrows).
for face in DejaVuSans DejaVuSans-Bold; do
  cp "/usr/share/fonts/truetype/dejavu/$face.ttf" "$OUT/"
done
stage game

imports=$($HOST-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
echo "build-windows: $exe ($(stat -c %s "$exe") bytes), imports: $imports"

#!/usr/bin/env bash
# Builds the libraries the Windows program links, as static x86_64-w64-mingw32
# archives, from Debian's own source packages (Debian patches applied), into
# WIN_PREFIX. zlib and libgcrypt come prebuilt from Debian's mingw-w64 packages.
# scripts/build-windows.sh calls this once per version of this file and keeps
# the result, so everything here is about a short cold build: each library is
# configured with only what the game uses.
#
# Usage: WIN_PREFIX=/abs/prefix WORK=/abs/scratch scripts/windows-deps.sh
set -euo pipefail
: "${WIN_PREFIX:?}" "${WORK:?}"
HERE=$(cd "$(dirname "$0")" && pwd)
TC=$HERE/../cmake/windows/mingw-w64-x86_64.cmake
HOST=x86_64-w64-mingw32
SYSROOT=/usr/$HOST
JOBS=${JOBS:-$(nproc)}
SRC=$WORK/src BLD=$WORK/build LOG=$WORK/logs
mkdir -p "$SRC" "$BLD" "$LOG" "$WIN_PREFIX/lib/pkgconfig" "$WIN_PREFIX/include"
# pkg-config must see the Windows prefix only, never the host's .pc files.
export PKG_CONFIG_LIBDIR=$WIN_PREFIX/lib/pkgconfig PKG_CONFIG_PATH=
TIMES=$WIN_PREFIX/build-times.txt
: > "$TIMES"

step() { # step NAME command...: runs it with its output in a log, times it
  local name=$1; shift
  local t0 rc=0; t0=$(date +%s)
  # In the background, not as an if-condition: there bash would ignore set -e
  # inside the step, and a failed command in the middle would go unnoticed.
  "$@" > "$LOG/$name.log" 2>&1 &
  wait $! || rc=$?
  if [ $rc -ne 0 ]; then
    echo "windows-deps: $name failed (log: $LOG/$name.log)" >&2
    tail -40 "$LOG/$name.log" >&2
    exit 1
  fi
  printf '%-10s %4d s\n' "$name" $(( $(date +%s) - t0 )) | tee -a "$TIMES"
}

PACKAGES=(libpng1.6 freetype libsdl2 libsdl2-ttf libsdl2-image sqlite3 curl miniupnpc libzip)
# Built from the upstream tarball alone, as the browser build takes all of
# them: the archive does not always serve SDL2_gfx's Debian patch file, and
# the four C files compiled here build as they are.
UPSTREAM_ONLY=(libsdl2-gfx)
fetch_sources() {
  cd "$SRC"
  # Each from the newest version the archive serves whole.
  for p in "${PACKAGES[@]}"; do
    ls "${p}"_*.dsc > /dev/null 2>&1 || "$HERE/fetch-source.sh" "$p" "$SRC"
  done
  for p in "${UPSTREAM_ONLY[@]}"; do
    ls "${p}"_*.orig.tar.* > /dev/null 2>&1 || "$HERE/fetch-source.sh" --orig-only "$p" "$SRC"
  done
  for d in *.dsc; do
    local dir=${d%.dsc} pkg ver
    pkg=${dir%%_*}; ver=${dir#*_}; ver=${ver%-*}; ver=${ver#*:}
    [ -d "$pkg-$ver" ] || dpkg-source --no-check -x "$d" "$pkg-$ver"
  done
  for p in "${UPSTREAM_ONLY[@]}"; do
    local tarball ver
    tarball=$(ls "${p}"_*.orig.tar.* | grep -v '\.asc$' | head -n 1)
    ver=${tarball#*_}; ver=${ver%.orig.tar.*}
    [ -d "$p-$ver" ] || { mkdir -p "$p-$ver" && tar xf "$tarball" -C "$p-$ver" --strip-components=1; }
  done
}
S() { ls -d "$SRC/$1"-[0-9]*/ | head -1; }

# -O1: the libraries build in about half the time of -O3, and nothing the game
# does with them is bound by their speed.
CM=(cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TC" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG"
    -DCMAKE_INSTALL_PREFIX="$WIN_PREFIX" -DCMAKE_PREFIX_PATH="$WIN_PREFIX" -DBUILD_SHARED_LIBS=OFF
    -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$SYSROOT/include")
cmake_lib() { # cmake_lib NAME SOURCE-DIR options...
  local name=$1 src=$2; shift 2
  rm -rf "${BLD:?}/$name"
  "${CM[@]}" -S "$src" -B "$BLD/$name" "$@"
  cmake --build "$BLD/$name" -j"$JOBS"
  cmake --install "$BLD/$name"
}

b_libpng() { cmake_lib libpng "$(S libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF; }
b_freetype() {
  cmake_lib freetype "$(S freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON
}
b_sdl2() {
  # Window, events, timer and audio; no game controllers, sensors or 3-D APIs.
  cmake_lib sdl2 "$(S libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_JOYSTICK=OFF \
    -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF -DSDL_RENDER_D3D=OFF
}
b_sdl2ttf() {
  cmake_lib sdl2ttf "$(S libsdl2-ttf)" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF
}
b_sdl2image() {
  cmake_lib sdl2image "$(S libsdl2-image)" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
    -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_BACKEND_WIC=OFF -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=OFF \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
    -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF
}
b_sdl2gfx() {
  # Four C files; its autotools build is slower than compiling them directly.
  local s; s=$(S libsdl2-gfx); rm -rf "$BLD/sdl2gfx"; mkdir -p "$BLD/sdl2gfx"; cd "$BLD/sdl2gfx"
  for f in SDL2_framerate SDL2_gfxPrimitives SDL2_imageFilter SDL2_rotozoom; do
    $HOST-gcc-posix -O1 -I"$WIN_PREFIX/include/SDL2" -c "$s/$f.c" -o "$f.o"
  done
  $HOST-ar rcs libSDL2_gfx.a ./*.o
  install -Dm644 libSDL2_gfx.a "$WIN_PREFIX/lib/libSDL2_gfx.a"
  for h in SDL2_framerate SDL2_gfxPrimitives SDL2_imageFilter SDL2_rotozoom; do
    install -Dm644 "$s/$h.h" "$WIN_PREFIX/include/SDL2/$h.h"
  done
}
b_sqlite() {
  # Debian ships SQLite's full tree, not the one-file amalgamation: make
  # sqlite3.c with the host tools (tclsh), then cross-compile that file.
  local s; s=$(S sqlite3); rm -rf "$BLD/sqlite"; mkdir -p "$BLD/sqlite"; cd "$BLD/sqlite"
  "$s/configure" --disable-tcl > /dev/null && make -j"$JOBS" sqlite3.c
  $HOST-gcc-posix -O1 -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 -c sqlite3.c -o sqlite3.o
  $HOST-ar rcs libsqlite3.a sqlite3.o
  install -Dm644 libsqlite3.a "$WIN_PREFIX/lib/libsqlite3.a"
  install -Dm644 sqlite3.h "$WIN_PREFIX/include/sqlite3.h"
}
b_curl() {
  # HTTP and HTTPS only, TLS by the system (Schannel) with its certificate store.
  cmake_lib curl "$(S curl)" -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF -DENABLE_MANUAL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_UNICODE=ON -DCURL_DISABLE_NTLM=ON
}
b_miniupnpc() {
  local s; s=$(S miniupnpc); [ -f "$s/CMakeLists.txt" ] || s=$s/miniupnpc
  cmake_lib miniupnpc "$s" -DUPNPC_BUILD_SHARED=OFF -DUPNPC_BUILD_STATIC=ON -DUPNPC_BUILD_TESTS=OFF \
    -DUPNPC_BUILD_SAMPLE=OFF
}
b_libzip() {
  cmake_lib libzip "$(S libzip)" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
}
b_json() { # header-only: the host package's headers serve every target
  rm -rf "$WIN_PREFIX/include/nlohmann"
  cp -r /usr/include/nlohmann "$WIN_PREFIX/include/nlohmann"
}

step sources   fetch_sources
sed -n 's/^fetch-source: /windows-deps: source /p' "$LOG/sources.log"
step json      b_json
# Two chains side by side: the libraries that need nothing of the other chain
# build while SDL and its companions do. Much of each build is a configure run
# on one core, so the two chains keep both cores busy.
(
  step sqlite    b_sqlite
  step curl      b_curl
  step miniupnpc b_miniupnpc
  step libzip    b_libzip
) &
others=$!
step libpng    b_libpng
step freetype  b_freetype
step sdl2      b_sdl2
step sdl2ttf   b_sdl2ttf
step sdl2image b_sdl2image
step sdl2gfx   b_sdl2gfx
wait "$others" || { echo "windows-deps: the second chain failed" >&2; exit 1; }

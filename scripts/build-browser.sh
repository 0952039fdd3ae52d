#!/usr/bin/env bash
# Builds the browser version of the game: build-browser/inkclash.html (the
# host page) with inkclash.js, inkclash.wasm and inkclash.data beside it.
#
# Installs what is missing (Debian's emscripten, tcl for SQLite's
# amalgamation, the Liberation fonts), then builds the C libraries the game
# needs for WebAssembly from Debian's own sources, once, into a cache outside
# the checkout: ${XDG_CACHE_HOME:-~/.cache}/inkclash/browser-deps-<hash of
# this script's library part>. Changing that part starts a fresh cache.
#
# Environment: INKCLASH_BROWSER_CACHE (cache folder), INKCLASH_BROWSER_OUT
# (output folder, default build-browser), JOBS (parallel compiles),
# INKCLASH_PAGE_MEASURE=1 (the browser test's measuring page, which can turn
# a solo match into the heavy match; never a page for players).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
# The key covers the part of this script that builds the libraries.
HASH=$(sed '/^# ---- the page/,$d' scripts/build-browser.sh | sha256sum | cut -c1-12)
CACHE=${INKCLASH_BROWSER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/inkclash}
DEPS=$CACHE/browser-deps-$HASH
PREFIX=$DEPS/prefix
OUT=${INKCLASH_BROWSER_OUT:-$ROOT/build-browser}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# ---- what must be installed ------------------------------------------------
need=()
for p in emscripten tcl dpkg-dev fonts-liberation fonts-dejavu-core nlohmann-json3-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

# Emscripten with a cache of its own: Debian's is read-only. Its prebuilt
# system libraries are linked in (hard links when the file system allows).
export EM_CONFIG=$DEPS/emscripten.config
export EM_CACHE=$DEPS/emcache
export EM_FROZEN_CACHE=
export EMSDK_PYTHON=/usr/bin/python3
export NODE_PATH=/usr/share/nodejs
mkdir -p "$DEPS"
if [ ! -f "$EM_CONFIG" ]; then
  cat > "$EM_CONFIG" <<EOF
EMSCRIPTEN_ROOT = '/usr/share/emscripten'
LLVM_ROOT = '/usr/bin'
BINARYEN_ROOT = '/usr'
NODE_JS = '$(command -v node)'
FROZEN_CACHE = False
CACHE = '$EM_CACHE'
LLVM_ADD_VERSION = '14'
CLANG_ADD_VERSION = '14'
EOF
fi
if [ ! -d "$EM_CACHE/sysroot" ]; then
  rm -rf "$EM_CACHE.tmp" && mkdir -p "$EM_CACHE.tmp"
  cp -al /usr/share/emscripten/cache/sysroot "$EM_CACHE.tmp/" 2>/dev/null ||
    cp -a /usr/share/emscripten/cache/sysroot "$EM_CACHE.tmp/"
  mv "$EM_CACHE.tmp" "$EM_CACHE"
fi

# ---- the libraries, once per version of this script --------------------------
build_deps() {
  local SRC=$DEPS/src B=$DEPS/obj
  rm -rf "$SRC" "$B" "$PREFIX" && mkdir -p "$SRC" "$B" "$PREFIX/lib" "$PREFIX/include/SDL2"
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # Source packages come from the same archive as the binary ones.
    local SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" | $SUDO tee "${f%.sources}-src.sources" >/dev/null
    done
    $SUDO apt-get update -qq
  fi
  local t=$(now)
  # Only the upstream tarballs are used, from the newest version the archive serves.
  local p f
  for p in libsdl2 libsdl2-ttf libsdl2-image libsdl2-gfx freetype libpng1.6 zlib sqlite3; do
    scripts/fetch-source.sh --orig-only "$p" "$SRC" | sed 's/^fetch-source: /  source /'
    f=$(ls "$SRC"/"$p"_*.orig.tar.* | grep -v '\.asc$' | head -n 1)
    tar xf "$f" -C "$SRC"
  done
  echo "  sources $(since "$t")s"
  local S_SDL S_IMG S_TTF S_GFX S_FT S_PNG S_Z S_SQL
  S_SDL=$(ls -d "$SRC"/SDL2-2*/) S_IMG=$(ls -d "$SRC"/SDL2_image-*/) S_TTF=$(ls -d "$SRC"/SDL2_ttf-*/)
  S_GFX=$(ls -d "$SRC"/SDL2_gfx-*/) S_FT=$(ls -d "$SRC"/freetype-*/) S_PNG=$(ls -d "$SRC"/libpng-*/)
  S_Z=$(ls -d "$SRC"/zlib-*/) S_SQL=$(ls -d "$SRC"/sqlite*/ | head -n 1)
  # Compiles every source named on stdin (relative to $1) into folder $2, a
  # dozen files per emcc call: most of a small file's time is emcc starting up.
  # (Object files are named by the source's base name, unique in each library.)
  compile_all() {
    local from=$1 to=$2; shift 2
    mkdir -p "$to"
    sed "s|^|$from/|" | (cd "$to" && xargs -n 12 -P "$JOBS" emcc -O2 -msimd128 -mbulk-memory "$@" -c)
  }

  t=$(now)
  cp "$S_Z"/zlib.h "$S_Z"/zconf.h "$PREFIX/include/"
  printf '%s.c\n' adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil | compile_all "$S_Z" "$B/zlib" -DHAVE_UNISTD_H -DHAVE_STDARG_H
  emar rcs "$PREFIX/lib/libz.a" "$B"/zlib/*.o
  echo "  zlib $(since "$t")s"

  t=$(now)
  cp "$S_PNG"/scripts/pnglibconf.h.prebuilt "$S_PNG"/pnglibconf.h
  cp "$S_PNG"/png.h "$S_PNG"/pngconf.h "$S_PNG"/pnglibconf.h "$PREFIX/include/"
  printf '%s.c\n' png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio \
    pngwrite pngwtran pngwutil | compile_all "$S_PNG" "$B/png" -I"$PREFIX/include" -DPNG_ARM_NEON_OPT=0
  emar rcs "$PREFIX/lib/libpng16.a" "$B"/png/*.o
  echo "  libpng $(since "$t")s"

  t=$(now)
  # TrueType outlines only: the game's fonts are .ttf files.
  mkdir -p "$B/ft-config"
  cat > "$B/ft-config/inkclash_ftmodule.h" <<'EOF'
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
EOF
  printf '%s\n' src/base/ftsystem.c src/base/ftinit.c src/base/ftdebug.c src/base/ftbase.c src/base/ftbitmap.c \
    src/base/ftglyph.c src/base/ftsynth.c src/base/ftstroke.c src/base/ftbbox.c src/base/ftmm.c src/truetype/truetype.c src/sfnt/sfnt.c \
    src/smooth/smooth.c src/psnames/psnames.c src/gzip/ftgzip.c |
    compile_all "$S_FT" "$B/ft" -DFT2_BUILD_LIBRARY -I"$S_FT/include" -I"$B/ft-config" -I"$PREFIX/include" \
      '-DFT_CONFIG_MODULES_H=<inkclash_ftmodule.h>' -DFT_CONFIG_OPTION_SYSTEM_ZLIB
  emar rcs "$PREFIX/lib/libfreetype.a" "$B"/ft/*.o
  mkdir -p "$PREFIX/include/freetype2" && cp -r "$S_FT"/include/* "$PREFIX/include/freetype2/"
  echo "  freetype $(since "$t")s"

  t=$(now)
  # The files SDL's own build compiles for Emscripten, without threads.
  (cd "$S_SDL/src" && ls ./*.c atomic/*.c audio/*.c audio/disk/*.c audio/dummy/*.c audio/emscripten/*.c cpuinfo/*.c \
      dynapi/*.c events/*.c file/*.c filesystem/emscripten/*.c haptic/*.c haptic/dummy/*.c hidapi/SDL_hidapi.c \
      joystick/*.c joystick/emscripten/*.c joystick/virtual/*.c libm/*.c loadso/dlopen/*.c locale/*.c \
      locale/emscripten/*.c misc/*.c misc/emscripten/*.c power/*.c power/emscripten/*.c render/*.c \
      render/software/*.c render/opengles2/*.c sensor/*.c sensor/dummy/*.c stdlib/*.c thread/*.c thread/generic/*.c timer/*.c \
      timer/unix/*.c video/*.c video/dummy/*.c video/emscripten/*.c video/yuv2rgb/*.c) |
    sed 's|^\./||; s|^|src/|' | compile_all "$S_SDL" "$B/sdl2" -fno-strict-aliasing -I"$S_SDL/include" \
      -idirafter "$S_SDL/src/video/khronos"
  emar rcs "$PREFIX/lib/libSDL2.a" "$B"/sdl2/*.o
  cp "$S_SDL"/include/*.h "$PREFIX/include/SDL2/"
  echo "  SDL2 $(since "$t")s"

  t=$(now)
  local inc=(-I"$PREFIX/include" -I"$PREFIX/include/SDL2")
  (cd "$S_IMG" && ls IMG*.c) | compile_all "$S_IMG" "$B/img" -DLOAD_PNG -DLOAD_BMP -DSDL_IMAGE_SAVE_PNG=1 "${inc[@]}"
  emar rcs "$PREFIX/lib/libSDL2_image.a" "$B"/img/*.o && cp "$S_IMG"/SDL_image.h "$PREFIX/include/SDL2/"
  echo SDL_ttf.c | compile_all "$S_TTF" "$B/ttf" "${inc[@]}" -I"$PREFIX/include/freetype2"
  emar rcs "$PREFIX/lib/libSDL2_ttf.a" "$B"/ttf/*.o && cp "$S_TTF"/SDL_ttf.h "$PREFIX/include/SDL2/"
  printf '%s\n' SDL2_gfxPrimitives.c SDL2_rotozoom.c SDL2_framerate.c | compile_all "$S_GFX" "$B/gfx" "${inc[@]}"
  emar rcs "$PREFIX/lib/libSDL2_gfx.a" "$B"/gfx/*.o
  cp "$S_GFX"/SDL2_gfxPrimitives.h "$S_GFX"/SDL2_gfxPrimitives_font.h "$S_GFX"/SDL2_rotozoom.h \
     "$S_GFX"/SDL2_framerate.h "$PREFIX/include/SDL2/"
  echo "  SDL2_image, SDL2_ttf, SDL2_gfx $(since "$t")s"

  t=$(now)
  # Debian ships SQLite's full tree; its amalgamation is made natively (tclsh).
  # -O1: the one 8 MB file takes minutes at -O2, for no difference a player sees.
  mkdir -p "$B/sqlite" && (cd "$B/sqlite" && "$S_SQL"/configure --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  emcc -O1 -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -c "$B/sqlite/sqlite3.c" -o "$B/sqlite/sqlite3.o"
  emar rcs "$PREFIX/lib/libsqlite3.a" "$B/sqlite/sqlite3.o" && cp "$B/sqlite/sqlite3.h" "$PREFIX/include/"
  echo "  SQLite $(since "$t")s"

  cp -r /usr/include/nlohmann "$PREFIX/include/"
  rm -rf "$B" "$SRC"
}

T0=$(now)
if [ ! -f "$DEPS/done" ]; then
  echo "Building the browser libraries into $DEPS"
  build_deps
  touch "$DEPS/done"
  echo "browser libraries: $(since "$T0")s"
else
  echo "browser libraries: cached ($DEPS)"
fi

# ---- the page ---------------------------------------------------------------
T1=$(now)
mkdir -p "$OUT/assets"
for f in Regular Bold Italic BoldItalic; do
  cp /usr/share/fonts/truetype/liberation/LiberationSans-$f.ttf "$OUT/assets/"
done
# DejaVu Sans draws the symbols Liberation Sans lacks (check marks, arrows).
for f in DejaVuSans DejaVuSans-Bold; do
  cp /usr/share/fonts/truetype/dejavu/$f.ttf "$OUT/assets/"
done
# -O2 rather than -O3: a much shorter compile and link (wasm-opt above all) for
# a page that already draws a match in a few milliseconds a frame.
emcmake cmake -S "$ROOT" -B "$OUT/cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -msimd128 -mbulk-memory -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -msimd128 -mbulk-memory -DNDEBUG" -DCMAKE_UNITY_BUILD=ON -DINKCLASH_BUILD_TESTS=OFF \
  -DINKCLASH_BUILD_BENCH=OFF -DINKCLASH_BROWSER_PREFIX="$PREFIX" -DINKCLASH_BROWSER_ASSETS="$OUT/assets" \
  -DINKCLASH_PAGE_MEASURE="$([ "${INKCLASH_PAGE_MEASURE:-0}" = 1 ] && echo ON || echo OFF)" >/dev/null
cmake --build "$OUT/cmake" -j"$JOBS" --target inkclash
for ext in html js wasm data; do cp "$OUT/cmake/inkclash.$ext" "$OUT/"; done
echo "page build: $(since "$T1")s"
ls -l "$OUT"/inkclash.{html,js,wasm,data}

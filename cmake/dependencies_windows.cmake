# Libraries of the Windows program: static archives built by
# scripts/windows-deps.sh into $WIN_PREFIX (the toolchain file searches there),
# plus zlib and libgcrypt from Debian's mingw-w64 packages. No fontconfig (fonts
# are looked up in the Windows fonts folder and beside the program) and no
# OpenSSL (TLS is Schannel inside libcurl; signatures use libgcrypt).
set(_win_sysroot /usr/x86_64-w64-mingw32)
# zlib's static archive, never its import library (which would need zlib1.dll);
# the libraries' own package files look zlib up through these.
set(ZLIB_LIBRARY ${_win_sysroot}/lib/libz.a CACHE FILEPATH "static zlib")
set(ZLIB_INCLUDE_DIR ${_win_sysroot}/include CACHE PATH "zlib headers")
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_ttf CONFIG REQUIRED)
find_package(SDL2_image CONFIG REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(libzip CONFIG REQUIRED)
find_package(miniupnpc CONFIG REQUIRED)

function(_inkclash_static_lib target file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing ${file}: run scripts/build-windows.sh")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${file}")
endfunction()
_inkclash_static_lib(inkclash_win_sqlite "$ENV{WIN_PREFIX}/lib/libsqlite3.a")
_inkclash_static_lib(inkclash_win_sdl2_gfx "$ENV{WIN_PREFIX}/lib/libSDL2_gfx.a")
_inkclash_static_lib(inkclash_win_gcrypt "${_win_sysroot}/lib/libgcrypt.a")
_inkclash_static_lib(inkclash_win_gpg_error "${_win_sysroot}/lib/libgpg-error.a")
target_link_libraries(inkclash_win_gcrypt INTERFACE inkclash_win_gpg_error ws2_32)

add_library(inkclash_win_deps INTERFACE)
target_include_directories(inkclash_win_deps INTERFACE "$ENV{WIN_PREFIX}/include")
# Windows 10 API level (WSAPoll, inet_ntop, BCryptGenRandom); the static
# archives are linked without their DLL import markers; mingw's C library
# offers the thread-safe localtime_r when asked.
target_compile_definitions(inkclash_win_deps INTERFACE
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE MINIUPNP_STATICLIB CURL_STATICLIB
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
target_link_libraries(inkclash_win_deps INTERFACE
  SDL2_ttf::SDL2_ttf-static SDL2_image::SDL2_image-static inkclash_win_sdl2_gfx SDL2::SDL2-static
  CURL::libcurl libzip::zip miniupnpc::miniupnpc inkclash_win_sqlite inkclash_win_gcrypt
  ZLIB::ZLIB Threads::Threads ws2_32 iphlpapi bcrypt crypt32 secur32 shell32 ole32 user32)

set(INKCLASH_DEPS inkclash_win_deps)
# The program: a GUI-subsystem executable with SDL's WinMain, linked statically
# (no libstdc++/libgcc/winpthread DLLs to ship), named as the updater expects.
set(INKCLASH_WINDOWS_PROGRAM_NAME "Inkclash(Game)")
set(INKCLASH_WINDOWS_RESOURCES ${CMAKE_SOURCE_DIR}/cmake/windows/inkclash.rc)

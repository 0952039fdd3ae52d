# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# variant, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_tc x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${_tc}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tc}-g++-posix)
set(CMAKE_RC_COMPILER  ${_tc}-windres)
set(CMAKE_AR           /usr/bin/${_tc}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${_tc}-ranlib CACHE FILEPATH "")

# The static libraries built by scripts/windows-deps.sh, then the toolchain's own.
if(NOT DEFINED ENV{WIN_PREFIX})
  message(FATAL_ERROR "WIN_PREFIX must name the Windows dependency prefix")
endif()
set(CMAKE_FIND_ROOT_PATH "$ENV{WIN_PREFIX}" /usr/${_tc})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

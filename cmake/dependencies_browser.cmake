# The browser (WebAssembly) build links the libraries that scripts/build-browser.sh
# compiled with emscripten into one folder. What cannot work in a page (threads,
# HTTPS, UPnP, the updater's archive and signature checks, fontconfig) is left
# out; the platform/*_browser.cpp files stand in for it.
set(INKCLASH_BROWSER_PREFIX "" CACHE PATH "Folder with the emscripten-built libraries (include/, lib/)")
set(INKCLASH_BROWSER_ASSETS "" CACHE PATH "Folder with the font files packed into the page")
if(NOT INKCLASH_BROWSER_PREFIX OR NOT EXISTS ${INKCLASH_BROWSER_PREFIX}/lib/libSDL2.a)
  message(FATAL_ERROR "Build the browser version with scripts/build-browser.sh")
endif()

# The browser test's measuring page exports the call that turns a solo match
# into the heavy match (src/app/page_measure.h); a page for players never has it.
option(INKCLASH_PAGE_MEASURE "Browser build: the browser test's measuring page" OFF)
if(INKCLASH_PAGE_MEASURE)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/page_measure.cpp PROPERTIES
    COMPILE_DEFINITIONS INKCLASH_PAGE_MEASURE)
endif()

# C++ exceptions are part of the game's error handling (database errors,
# malformed input); emscripten turns catching them off unless asked. The
# engine's own WebAssembly exceptions cost nothing until one is thrown;
# emscripten's older JavaScript way sent every call that might throw through
# a JavaScript wrapper (about 5 % of a busy match frame).
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

add_library(inkclash_browser_libs INTERFACE)
target_include_directories(inkclash_browser_libs SYSTEM INTERFACE
  ${INKCLASH_BROWSER_PREFIX}/include ${INKCLASH_BROWSER_PREFIX}/include/SDL2)
foreach(lib SDL2_ttf SDL2_image SDL2_gfx SDL2 freetype png16 z sqlite3)
  target_link_libraries(inkclash_browser_libs INTERFACE ${INKCLASH_BROWSER_PREFIX}/lib/lib${lib}.a)
endforeach()
set(INKCLASH_DEPS inkclash_browser_libs)

# Turns the program target into the page: inkclash.html (from the page
# template), .js, .wasm and .data (the fonts).
function(inkclash_browser_program target)
  set(page ${CMAKE_SOURCE_DIR}/src/platform/browser_page.html)
  set_target_properties(${target} PROPERTIES SUFFIX ".html")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${page} ${CMAKE_SOURCE_DIR}/src/platform/capped_body.js)
  # SDL's Web Audio code resumes the page's audio on the first click or key,
  # and calls the game's sound callback, through these runtime functions;
  # named in a file, as "$" would not survive the build tool's shell.
  set(page_funcs ${CMAKE_BINARY_DIR}/page_library_funcs.txt)
  file(WRITE ${page_funcs} "$autoResumeAudioContext\n$dynCall\n")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${page_funcs})
  target_link_options(${target} PRIVATE
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${page_funcs}
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free
    -lwebsocket.js
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sEXIT_RUNTIME=0 -sMINIFY_HTML=0
    --pre-js ${CMAKE_SOURCE_DIR}/src/platform/capped_body.js
    --shell-file ${page}
    --preload-file ${INKCLASH_BROWSER_ASSETS}@/fonts)
endfunction()

#!/usr/bin/env bash
# The update notice of the real game under Xvfb, against the project's own web
# site program. A newer version on the site ("v1.0.53"; the game is 1.0.52)
# prints the notice line with the site's address and puts the banner along the
# bottom of the main menu; a click on the banner hands the site's address to
# xdg-open and the game plays on. An equal version or a missing version file
# gives no line and no banner, and a click there opens nothing.
set -euo pipefail
build=${1:?build dir}
work=$(mktemp -d)
cleanup() {
  # E2E_SHOTS=folder keeps the screenshots taken on the way.
  [ -n "${E2E_SHOTS:-}" ] && cp "$work"/*.png "$E2E_SHOTS"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset TEMP APPDATA ProgramData || true
# Nothing leaves the machine: the lobby and the topic service are a closed loopback port.
export INKCLASH_LOBBY_URL=http://127.0.0.1:9/lobby INKCLASH_PUBSUB_URL=http://127.0.0.1:9 INKCLASH_RELAY_URL=off
export INKCLASH_PROBE_ADDRESS=127.0.0.1
export E2E_WORK=$work E2E_BUILD=$build
E2E_LIB=$(cd "$(dirname "$0")" && pwd)/lib/driver.sh
export E2E_LIB

cat > "$work/session.sh" <<'SESSION'
  set -euo pipefail
  . "$E2E_LIB"
  build=$E2E_BUILD; work=$E2E_WORK
  site_pid=""; case_name=""; dir=$work
  stop_all() {
    if [ -n "$GAME_PID" ] && game_alive; then kill -9 "$GAME_PID" 2>/dev/null || true; fi
    if [ -n "$site_pid" ]; then kill "$site_pid" 2>/dev/null || true; fi
  }
  trap stop_all EXIT
  fail() {
    echo "FAIL ($case_name): $*"
    game_shot "$work/fail_$case_name.png" 2>/dev/null || true
    echo "--- game stdout"; cat "$dir/game.out" 2>/dev/null || true
    echo "--- game stderr"; tail -n 60 "$dir/game.err" 2>/dev/null || true
    echo "--- web site log"; cat "$dir/site.log" 2>/dev/null || true
    exit 1
  }

  # The window's own colours are drawn exactly; a small margin still allows a
  # different X visual.
  px_is() { # px_is X Y R G B
    local r g b
    IFS=, read -r r g b <<< "$(game_pixel "$1" "$2")"
    [ $(( (r-$3)*(r-$3) <= 64 && (g-$4)*(g-$4) <= 64 && (b-$5)*(b-$5) <= 64 )) = 1 ]
  }
  # ink X Y W H R G B: "count min_x max_x" of the pixels near that colour in the area.
  ink() {
    local txt
    txt=$(timeout 20 import -window "$GAME_WIN" -crop "$3x$4+$1+$2" +repage -depth 8 txt:-) && [ -n "$txt" ] || return 1
    awk -v R="$5" -v G="$6" -v B="$7" -v X0="$1" '
        NR > 1 {
          split($1, at, "[,:]"); c = $2; gsub(/[()]/, "", c); split(c, v, ",")
          if ((v[1]-R)^2 <= 1600 && (v[2]-G)^2 <= 1600 && (v[3]-B)^2 <= 1600) {
            x = at[1] + X0; n++
            if (n == 1 || x < lo) lo = x
            if (n == 1 || x > hi) hi = x
          }
        }
        END { print n + 0, lo + 0, hi + 0 }' <<< "$txt"
  }
  # Stays the same while the menu shows one mode (the figures below it move).
  mode_title() { timeout 20 import -window "$GAME_WIN" -crop 230x30+80+150 +repage -depth 8 rgb:- | md5sum; }
  title_changed() { [ "$(mode_title)" != "$1" ]; }
  opened_is() { [ "$(cat "$dir/opened.txt" 2>/dev/null)" = "$1" ]; }

  # Main menu colours: background, banner fill, its gold top line, its text.
  BG="248 248 252"; FILL="255 235 204"; GOLD="230 190 40"; TEXT="160 100 0"
  # Points inside the banner clear of its text: both ends and under the middle.
  FILL_POINTS="8,700 1272,700 640,716 200,690"

  run_case() { # run_case NAME VERSION_FILE_TEXT|- BANNER(yes|no)
    case_name=$1; local version=$2 banner=$3 t0=$SECONDS
    dir=$work/$case_name
    mkdir -p "$dir/site" "$dir/bin" "$dir/data"
    [ "$version" = - ] || printf '%s\n' "$version" > "$dir/site/version_linux.txt"
    # A stand-in for xdg-open, first on the game's PATH: it notes its arguments.
    printf '#!/bin/sh\n{ printf "argc=%%s\\n" "$#"; for a in "$@"; do printf "arg=%%s\\n" "$a"; done; } >> "%s"\n' \
      "$dir/opened.txt" > "$dir/bin/xdg-open"
    chmod +x "$dir/bin/xdg-open"

    # The web site on a free loopback port; its first line is its base URL.
    "$build/inkclash-website" --root "$dir/site" --port 0 > "$dir/site.url" 2> "$dir/site.log" &
    site_pid=$!
    WAIT_SECONDS=15 wait_for grep -q '^http://127\.0\.0\.1:[0-9]*$' "$dir/site.url" || fail "the web site did not start"
    local url; url=$(head -n1 "$dir/site.url")

    GAME_LOG=$dir/game.out GAME_ERR_LOG=$dir/game.err game_start "$build" \
      INKCLASH_DATA_DIR="$dir/data" HOME="$dir" XDG_DATA_HOME="$dir/xdg" \
      PATH="$dir/bin:$PATH" INKCLASH_WEBSITE_URL="$url" || fail "the game did not open its window"

    # The check asks the site in the background right at start.
    local status=200; [ "$version" = - ] && status=404
    WAIT_SECONDS=15 wait_for grep -q "GET /version_linux.txt $status\$" "$dir/site.log" ||
      fail "the site was not asked for /version_linux.txt (answer $status expected)"
    local line="[Inkclash] A new version ($version) is available at $url"
    if [ "$banner" = yes ]; then
      WAIT_SECONDS=15 wait_for grep -Fxq "$line" "$dir/game.out" || fail "no line: $line"
    fi

    # Profile screen: + New Profile, a name, Return, PROCEED; the new profile's
    # starter art opens the main menu.
    game_click 640 642
    game_type "Ada"
    game_key Return
    game_click 640 429
    WAIT_SECONDS=20 wait_near 1020 610 255 200 0 || fail "main menu not shown: READY at $(game_pixel 1020 610)"
    game_shot "$work/banner_$case_name.png"

    local n; n=$(cat "$dir/game.out" "$dir/game.err" | grep -c "A new version" || true)
    local stats count lo hi p
    if [ "$banner" = yes ]; then
      [ "$n" = 1 ] || fail "the notice was printed $n times"
      for p in $FILL_POINTS; do
        WAIT_SECONDS=10 wait_for px_is ${p%,*} ${p#*,} $FILL || fail "banner fill at $p: $(game_pixel ${p%,*} ${p#*,})"
      done
      px_is 8 680 $GOLD && px_is 1272 680 $GOLD || fail "no gold line along the top: $(game_pixel 8 680) $(game_pixel 1272 680)"
      px_is 8 677 $BG || fail "the banner reaches too high: $(game_pixel 8 677)"
      # The text: in the banner colour, starting at banner top + 11, centred.
      stats=$(ink 0 691 1280 20 $TEXT) || fail "could not read the window"
      read -r count lo hi <<< "$stats"
      [ "$count" -gt 400 ] || fail "banner text has $count pixels"
      [ $(( (lo + hi) / 2 - 640 )) -ge -8 ] && [ $(( (lo + hi) / 2 - 640 )) -le 8 ] || fail "banner text spans x $lo-$hi, not centred"
      stats=$(ink 0 682 1280 9 $TEXT) || fail "could not read the window"
      [ "${stats%% *}" = 0 ] || fail "banner text starts above banner top + 11"
      echo "$case_name: banner text $count pixels over x $lo-$hi"
    else
      [ "$n" = 0 ] || fail "a notice was printed: $(grep -h "A new version" "$dir/game.out" "$dir/game.err")"
      for p in $FILL_POINTS 8,680 1272,680; do
        px_is ${p%,*} ${p#*,} $BG || fail "not the menu background at $p: $(game_pixel ${p%,*} ${p#*,})"
      done
      stats=$(ink 0 682 1280 38 $TEXT) || fail "could not read the window"
      read -r count lo hi <<< "$stats"
      [ "$count" = 0 ] || fail "$count banner-text pixels at the bottom of the menu"
    fi

    # A click on the banner (its text, the middle of the screen's bottom strip).
    game_click 640 700
    if [ "$banner" = yes ]; then
      local want; want=$(printf 'argc=1\narg=%s' "$url")
      WAIT_SECONDS=10 wait_for opened_is "$want" ||
        fail "xdg-open got: $(cat "$dir/opened.txt" 2>/dev/null || echo nothing)"
    else
      # Clicks are taken in order: once a later click on the mode card has
      # changed the mode, the one on the strip has been handled too.
      local before; before=$(mode_title)
      game_click 195 120
      WAIT_SECONDS=10 wait_for title_changed "$before" || fail "the mode card did not change"
      sleep 0.5
      [ ! -e "$dir/opened.txt" ] || fail "xdg-open ran: $(cat "$dir/opened.txt")"
    fi
    sleep 0.5
    game_alive || fail "the game ended after the click"
    px_is 1020 610 255 204 0 || px_is 1020 610 255 220 50 || fail "the menu is gone after the click: $(game_pixel 1020 610)"

    local rc; game_close "$build" && rc=0 || rc=$?
    [ "$rc" = 0 ] || fail "closing the window ended the game with status $rc"
    if [ "$banner" = yes ]; then
      [ "$(grep -c '^argc=' "$dir/opened.txt")" = 1 ] || fail "xdg-open ran more than once: $(cat "$dir/opened.txt")"
    fi
    kill "$site_pid"; wait "$site_pid" || true; site_pid=""
    echo "$case_name ($version): banner $banner - good ($(( SECONDS - t0 )) s)"
  }

  # name, text of /version_linux.txt ("-": no such file), banner expected
  for c in "newer v1.0.53 yes" "equal 1.0.52 no" "missing - no"; do
    run_case $c
  done
SESSION
xvfb-run -a -n $((300 + RANDOM % 400)) -s "-screen 0 1600x900x24" bash "$work/session.sh"
echo "update notice: newer version announced and opened, equal and missing ones silent - all good"

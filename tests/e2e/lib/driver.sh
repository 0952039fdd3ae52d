# Drives the real game in a running X server (Xvfb) as a player would: start it,
# click at window coordinates, press keys, type text and take screenshots.
# Source it inside an X session (DISPLAY set); functions fail loudly.

GAME_PID=""
GAME_WIN=""

# game_start BUILD_DIR [extra env assignments...]: starts the game and waits for its window.
# Its output goes to GAME_LOG; with GAME_ERR_LOG set, standard error goes there instead.
game_start() {
  local build=$1 rc; shift
  if [ -n "${GAME_ERR_LOG:-}" ]; then
    env "$@" "$build/inkclash" > "${GAME_LOG:-/dev/null}" 2> "$GAME_ERR_LOG" &
  else
    env "$@" "$build/inkclash" > "${GAME_LOG:-/dev/null}" 2>&1 &
  fi
  GAME_PID=$!
  GAME_WIN=""
  # A loaded machine may take a while to open the first window.
  for _ in $(seq 300); do
    GAME_WIN=$(xdotool search --pid "$GAME_PID" --onlyvisible --name "^Inkclash$" 2>/dev/null | head -n1 || true)
    [ -n "$GAME_WIN" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$GAME_WIN" ]; then
    if kill -0 "$GAME_PID" 2>/dev/null; then
      echo "no game window after 30 s on display $DISPLAY (the game still runs)"
    else
      wait "$GAME_PID" && rc=0 || rc=$?
      echo "no game window on display $DISPLAY: the game exited with code $rc"
    fi
    if [ -n "${GAME_LOG:-}" ]; then echo "--- game log"; tail -n 40 "$GAME_LOG"; fi
    return 1
  fi
  xdotool windowactivate --sync "$GAME_WIN" 2>/dev/null || xdotool windowfocus --sync "$GAME_WIN" 2>/dev/null || true
  sleep 0.5
}

# game_click X Y: a left click at logical (window) coordinates.
game_click() {
  xdotool mousemove --window "$GAME_WIN" "$1" "$2"
  sleep 0.05
  xdotool click --window "$GAME_WIN" 1
  sleep "${CLICK_PAUSE:-0.4}"
}

# game_move X Y: moves the pointer there.
game_move() { xdotool mousemove --window "$GAME_WIN" "$1" "$2"; sleep 0.05; }

# game_hold X Y SECONDS: holds the left button at (X, Y).
game_hold() {
  xdotool mousemove --window "$GAME_WIN" "$1" "$2"
  xdotool mousedown --window "$GAME_WIN" 1
  sleep "$3"
  xdotool mouseup --window "$GAME_WIN" 1
}

# game_drag X1 Y1 X2 Y2: a stroke with the left button held.
game_drag() {
  xdotool mousemove --window "$GAME_WIN" "$1" "$2"
  xdotool mousedown --window "$GAME_WIN" 1
  local steps=12 i
  for i in $(seq 1 $steps); do
    xdotool mousemove --window "$GAME_WIN" $(( $1 + ($3 - $1) * i / steps )) $(( $2 + ($4 - $2) * i / steps ))
    sleep 0.02
  done
  xdotool mouseup --window "$GAME_WIN" 1
  sleep 0.2
}

# game_key KEY...: presses keys (xdotool names: Return, Escape, space, ctrl+z...).
game_key() { xdotool key --window "$GAME_WIN" "$@"; sleep "${KEY_PAUSE:-0.3}"; }

# game_keydown KEY / game_keyup KEY: hold and release.
game_keydown() { xdotool keydown --window "$GAME_WIN" "$1"; }
game_keyup() { xdotool keyup --window "$GAME_WIN" "$1"; }

# game_type TEXT: types text.
game_type() { xdotool type --window "$GAME_WIN" --delay 60 "$1"; sleep 0.3; }

# game_console COMMAND: a command to the developer console on its fixed port
# (a loaded profile takes it within a frame); prints the command and its answer.
game_console() {
  local reply=""
  exec 3<>/dev/tcp/127.0.0.1/47291
  printf '{"cmd": "%s"}\n' "$1" >&3
  IFS= read -r -t 5 reply <&3 || true
  exec 3<&-
  echo "console $1: $reply"
}

# game_shot FILE: a PNG of the window.
# (import without a window would wait for one to be picked by hand.)
game_shot() { [ -n "$GAME_WIN" ] && timeout 20 import -window "$GAME_WIN" "$1"; }

# game_pixel X Y: the window pixel's colour as "r,g,b".
game_pixel() {
  [ -n "$GAME_WIN" ] || { echo "0,0,0"; return 1; }
  timeout 20 import -window "$GAME_WIN" -crop "1x1+$1+$2" -depth 8 txt:- | tail -n1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

# near "r,g,b" R G B: each channel within 40.
near() {
  local r g b
  IFS=, read -r r g b <<< "$1"
  [ $(( (r-$2)*(r-$2) < 1600 && (g-$3)*(g-$3) < 1600 && (b-$4)*(b-$4) < 1600 )) = 1 ]
}

# wait_for COMMAND...: runs it every 0.2 s until it succeeds, for up to
# WAIT_SECONDS (default 15): screens change after a fade, much later on a busy machine
# (success returns at once, so only a failure waits the whole time).
wait_for() {
  local tries=$(( ${WAIT_SECONDS:-15} * 5 ))
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.2; done
  "$@"
}

# wait_near X Y R G B: waits until the window pixel at (X, Y) is near the colour.
pixel_near() { near "$(game_pixel "$1" "$2")" "$3" "$4" "$5"; }
wait_near() { wait_for pixel_near "$@"; }

# game_alive: whether the game still runs.
game_alive() { kill -0 "$GAME_PID" 2>/dev/null; }

# game_close BUILD_DIR: closes the window as a window manager would and waits for a clean exit.
game_close() {
  "$1/close_window" "$GAME_WIN"
  for _ in $(seq 100); do game_alive || break; sleep 0.1; done
  if game_alive; then echo "still running after close"; kill -9 "$GAME_PID"; return 1; fi
  wait "$GAME_PID"
}

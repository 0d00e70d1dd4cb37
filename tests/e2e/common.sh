# Shared steps of the end-to-end tests: a private X server, the program under
# test with SDL's disk audio driver, the window lookup and the exit timing.
# Sourced by the test scripts; everything lives in one temporary folder.
set -euo pipefail

# The title the build gave the programs (PLAYER_TITLE), passed by ctest.
TITLE=${PLAYER_TITLE:-"32-exe music: Veltrane by Osmirk"}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
XVFB_PID=""
PLAYER_PID=""

cleanup() {
  if [ -n "$PLAYER_PID" ] && kill -0 "$PLAYER_PID" 2>/dev/null; then kill "$PLAYER_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then kill "$XVFB_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$WORK"/player.stderr "$WORK"/xvfb.log; do
    [ -s "$f" ] && { echo "--- $(basename "$f"):" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# wait_until LIMIT_MS WHAT COMMAND...: runs COMMAND every 50 ms until it
# succeeds; fails with WHAT, the time waited and COMMAND's last output when
# LIMIT_MS pass first. The limits are generous: on a loaded machine the
# program may be slow to get there, and nothing here measures its speed.
wait_until() {
  local limit=$1 what=$2 start output
  shift 2
  start=$(now_ms)
  until output=$("$@" 2>&1); do
    if [ -n "$PLAYER_PID" ] && ! kill -0 "$PLAYER_PID" 2>/dev/null; then
      local code=0
      wait "$PLAYER_PID" || code=$?
      PLAYER_PID=""
      fail "$what: the program ended (code $code) after $(( $(now_ms) - start )) ms of waiting (last: ${output:-no output})"
    fi
    [ $(( $(now_ms) - start )) -le "$limit" ] ||
      fail "$what: not so after ${limit} ms (last: ${output:-no output})"
    sleep 0.05
  done
  WAITED_MS=$(( $(now_ms) - start ))
  WAIT_OUTPUT=$output
}

# A private X server on a free display; DISPLAY points at it.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local deadline=$(( $(now_ms) + 60000 ))
  until [ "$(wc -l <"$WORK/display")" -ge 1 ]; do  # the number and a newline
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start"
    [ "$(now_ms)" -lt "$deadline" ] || fail "Xvfb gave no display number"
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$WORK/display")"
  unset WAYLAND_DISPLAY
}

# Starts the program with its sound going to $WORK/audio.raw (or $AUDIO_FILE).
# SIGPIPE is ignored, as a sound server's client would: a pipe whose reader
# has gone is then a device that fails.
start_player() {
  (trap '' PIPE; SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="${AUDIO_FILE:-$WORK/audio.raw}" \
    exec "$1" >"$WORK/player.stdout" 2>"$WORK/player.stderr") &
  PLAYER_PID=$!
}

# Prints the program's top-level window id once it is mapped.
find_window() {
  local id
  # xdotool takes a regular expression: the title's own characters are escaped.
  local pattern
  pattern=$(printf '%s' "$TITLE" | sed 's/[][\.*^$+?(){}|]/\\&/g')
  id=$(timeout 60 xdotool search --sync --onlyvisible --name "^${pattern}\$" | head -n 1) ||
    fail "no window titled '$TITLE'"
  echo "$id"
}

# Waits up to $2 ms for process $1 to end; sets EXIT_CODE and EXIT_MS (time
# taken) or fails.
wait_exit() {
  local pid=$1 limit=$2 start
  start=$(now_ms)
  while kill -0 "$pid" 2>/dev/null; do
    [ $(( $(now_ms) - start )) -le "$limit" ] || fail "still running ${limit} ms after the request to end"
    sleep 0.02
  done
  EXIT_MS=$(( $(now_ms) - start ))
  EXIT_CODE=0
  wait "$pid" || EXIT_CODE=$?
  PLAYER_PID=""
}

# One line of xwininfo's answer, for the failure messages.
info_line() { grep -m1 "$1" <<<"$2" | sed 's/^ *//'; }

# The window as a person sees it: size, place, title, class, fixed size.
check_window() {
  local id=$1 info hints name class
  info=$(xwininfo -id "$id")
  grep -q "Width: 320$" <<<"$info" || fail "client area width is not 320: $(info_line Width: "$info")"
  grep -q "Height: 200$" <<<"$info" || fail "client area height is not 200: $(info_line Height: "$info")"
  # Centred on the 1024 x 768 screen; no window manager adds a frame here.
  grep -q "Absolute upper-left X:  352$" <<<"$info" ||
    fail "window not centred horizontally (want X 352): $(info_line 'upper-left X' "$info")"
  grep -q "Absolute upper-left Y:  284$" <<<"$info" ||
    fail "window not centred vertically (want Y 284): $(info_line 'upper-left Y' "$info")"
  name=$(xprop -id "$id" WM_NAME)
  grep -qF "\"$TITLE\"" <<<"$name" || fail "title is not '$TITLE': $name"
  class=$(xprop -id "$id" WM_CLASS)
  grep -qF "\"$TITLE\", \"$TITLE\"" <<<"$class" || fail "class is not '$TITLE': $class"
  hints=$(xprop -id "$id" WM_NORMAL_HINTS)
  grep -q "minimum size: 320 by 200" <<<"$hints" && grep -q "maximum size: 320 by 200" <<<"$hints" ||
    fail "window can be resized: $(tr '\n' ' ' <<<"$hints")"
}

# The size of a file in bytes, 0 when it does not exist.
file_bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }

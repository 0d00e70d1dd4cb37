#!/usr/bin/env bash
# A program under Xvfb with SDL's disk audio driver: the window as specified,
# the cursor hidden, other keys ignored, Escape ends it with code 0 within a
# second, and the sound it played is byte for byte what xm-render makes of the
# embedded module. With a screenshot folder (scope-player) it also checks that
# the effect draws moving points on its background.
#   player_escape_test.sh PLAYER XM_RENDER EMBEDDED_MODULE X11_PROBE [SHOT_DIR]
# EMBEDDED_MODULE is the copy of the bytes the build linked into PLAYER.
source "$(dirname "$0")/common.sh"
PLAYER=$1 XM_RENDER=$2 MODULE=$3 PROBE=$4 SHOT_DIR=${5:-}
HERE=$(cd "$(dirname "$0")" && pwd)

start_xvfb
start_player "$PLAYER"
WID=$(find_window)
check_window "$WID"

# The program took the keyboard focus itself.
[ "$(xdotool getwindowfocus 2>/dev/null)" = "$WID" ] || fail "window does not have the keyboard focus"

# Cursor: hidden over the window, while the probe does see the root window's.
xdotool mousemove 5 5
[ "$("$PROBE" cursor | cut -d' ' -f1)" = visible ] || fail "probe sees no cursor over the root window"
xdotool mousemove 512 384
sleep 0.2
[ "$("$PROBE" cursor | cut -d' ' -f1)" = hidden ] || fail "cursor is visible over the window"

if [ -n "$SHOT_DIR" ]; then
  mkdir -p "$SHOT_DIR"
  sleep 1
  for n in 1 2 3; do
    import -window "$WID" -depth 8 "$SHOT_DIR/shot-$n.ppm" || fail "screenshot $n"
    sleep 0.4
  done
  python3 "$HERE/screenshot_check.py" "$SHOT_DIR"/shot-{1,2,3}.ppm || fail "screenshots"
  # The picture for the README (docs/scope-player.png is a copy of it).
  convert "$SHOT_DIR/shot-3.ppm" "$SHOT_DIR/scope-player.png" || true
fi

# Other keys go to the default handling and do not end the program.
xdotool key space a Return
sleep 0.5
kill -0 "$PLAYER_PID" 2>/dev/null || fail "a key other than Escape ended the program"

# Let the sound run well past the two-second ring, so that refilled blocks are heard.
sleep 4
xdotool key Escape
wait_exit "$PLAYER_PID" 1000
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after Escape"
echo "ended ${EXIT_MS} ms after Escape"
grep -q "window not init" "$WORK/player.stderr" && fail "reported 'window not init' with a display"

[ -s "$WORK/audio.raw" ] || fail "no sound was captured"
captured=$(stat -c %s "$WORK/audio.raw")
"$XM_RENDER" "$MODULE" "$WORK/render.wav" --frames $(( captured / 4 + 44100 )) 2>"$WORK/render.log" ||
  fail "xm-render failed: $(cat "$WORK/render.log")"
python3 "$HERE/audio_match.py" "$WORK/audio.raw" "$WORK/render.wav" || fail "captured sound differs from xm-render"
echo "PASS"

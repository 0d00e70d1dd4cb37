#!/usr/bin/env bash
# A program under Xvfb with SDL's disk audio driver: the window as specified,
# the cursor hidden, other keys ignored, Escape ends it with code 0, and the
# sound it played is byte for byte what xm-render makes of the embedded
# module. With a screenshot folder (scope-player) it also checks that the
# effect draws moving points on its background.
#   player_escape_test.sh PLAYER XM_RENDER EMBEDDED_MODULE X11_PROBE [SHOT_DIR]
# EMBEDDED_MODULE is the copy of the bytes the build linked into PLAYER.
source "$(dirname "$0")/common.sh"
PLAYER=$1 XM_RENDER=$2 MODULE=$3 PROBE=$4 SHOT_DIR=${5:-}
HERE=$(cd "$(dirname "$0")" && pwd)
SOUND_BYTES=$((4 * 44100 * 4))  # four seconds: past the two-second ring

start_xvfb
start_player "$PLAYER"
WID=$(find_window)
check_window "$WID"

# The program takes the keyboard focus itself.
focus_on_window() {
  local focus
  focus=$(xdotool getwindowfocus 2>/dev/null)
  echo "focus on window ${focus:-none}, not $WID"
  [ "$focus" = "$WID" ]
}
wait_until 10000 "the window has the keyboard focus" focus_on_window

# Cursor: hidden over the window, while the probe does see the root window's.
cursor_is() {
  local seen
  seen=$("$PROBE" cursor | cut -d' ' -f1)
  echo "the probe sees the cursor ${seen:-not at all}"
  [ "$seen" = "$1" ]
}
xdotool mousemove 5 5
wait_until 10000 "cursor visible over the root window" cursor_is visible
xdotool mousemove 512 384
wait_until 10000 "cursor hidden over the window" cursor_is hidden

if [ -n "$SHOT_DIR" ]; then
  mkdir -p "$SHOT_DIR"
  # Three shots 0.4 s apart, until the trails have settled on the background.
  points_move() {
    local n
    for n in 1 2 3; do
      import -window "$WID" -depth 8 "$SHOT_DIR/shot-$n.ppm" || { echo "screenshot $n failed"; return 1; }
      [ "$n" = 3 ] || sleep 0.4
    done
    python3 "$HERE/screenshot_check.py" "$SHOT_DIR"/shot-{1,2,3}.ppm
  }
  wait_until 30000 "screenshots show moving points on the faded background" points_move
  echo "$WAIT_OUTPUT"
  # The picture for the README (docs/scope-player.png is a copy of it).
  convert "$SHOT_DIR/shot-3.ppm" "$SHOT_DIR/scope-player.png" || true
fi

# Other keys go to the default handling and do not end the program.
xdotool key space a Return
sleep 0.5
kill -0 "$PLAYER_PID" 2>/dev/null || fail "a key other than Escape ended the program"

# Let the sound run well past the two-second ring, so that refilled blocks are heard.
sound_played() {
  local bytes
  bytes=$(file_bytes "$WORK/audio.raw")
  echo "$bytes bytes of sound, waiting for $SOUND_BYTES"
  [ "$bytes" -ge "$SOUND_BYTES" ]
}
wait_until 60000 "four seconds of sound captured" sound_played
xdotool key Escape
wait_exit "$PLAYER_PID" 10000
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after Escape"
echo "ended ${EXIT_MS} ms after Escape"
grep -q "window not init" "$WORK/player.stderr" && fail "reported 'window not init' with a display"

captured=$(file_bytes "$WORK/audio.raw")
# XM_RENDER_OPTIONS: the playback mode the programs were built with (--ft2).
"$XM_RENDER" "$MODULE" "$WORK/render.wav" --frames $(( captured / 4 + 44100 )) ${XM_RENDER_OPTIONS:-} 2>"$WORK/render.log" ||
  fail "xm-render failed: $(cat "$WORK/render.log")"
match=$(python3 "$HERE/audio_match.py" "$WORK/audio.raw" "$WORK/render.wav") ||
  fail "captured sound ($captured bytes) differs from xm-render: $match"
echo "$match"
echo "PASS"

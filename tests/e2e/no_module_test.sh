#!/usr/bin/env bash
# Without an embedded module the window still opens and stays until Escape,
# silent: the load fails, playback is refused and no audio device is opened
# (SDL's disk audio driver would create its file).
#   no_module_test.sh PLAYER
source "$(dirname "$0")/common.sh"
PLAYER=$1

start_xvfb
start_player "$PLAYER"
WID=$(find_window)
check_window "$WID"
sleep 2
kill -0 "$PLAYER_PID" 2>/dev/null || fail "ended by itself"
[ ! -e "$WORK/audio.raw" ] || fail "an audio device was opened"
xdotool key Escape
wait_exit "$PLAYER_PID" 10000
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after Escape"
echo "PASS"

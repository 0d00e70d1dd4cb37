#!/usr/bin/env bash
# The close box: a window manager's WM_DELETE_WINDOW ends the program with code
# 0.
#   player_close_test.sh PLAYER X11_PROBE
source "$(dirname "$0")/common.sh"
PLAYER=$1 PROBE=$2

start_xvfb
start_player "$PLAYER"
WID=$(find_window)
sleep 1
"$PROBE" close "$WID" || fail "could not send WM_DELETE_WINDOW"
wait_exit "$PLAYER_PID" 10000
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after the close request"
echo "ended ${EXIT_MS} ms after the close request"
echo "PASS"

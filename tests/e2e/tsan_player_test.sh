#!/usr/bin/env bash
# A ThreadSanitizer build of a program, playing for a while under Xvfb with
# SDL's disk audio driver: the mixer thread fills the ring while SDL's audio
# thread copies it out. Any report fails the test, whether or not the program
# lived to see its exit handlers (it ends through _Exit).
#   tsan_player_test.sh PLAYER [SECONDS]
source "$(dirname "$0")/common.sh"
PLAYER=$1 SECONDS_PLAYING=${2:-15}
RING_BYTES=$((88400 * 4))

start_xvfb
export TSAN_OPTIONS="log_path=$WORK/tsan second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
start_player "$PLAYER"
find_window >/dev/null

# Counted from the window, so that a slow start does not shorten the run.
start=$(now_ms)
while [ $(( $(now_ms) - start )) -lt $(( SECONDS_PLAYING * 1000 )) ]; do
  kill -0 "$PLAYER_PID" 2>/dev/null || fail "the program ended by itself $(( $(now_ms) - start )) ms after its window appeared"
  sleep 0.2
done
xdotool key Escape
wait_exit "$PLAYER_PID" 10000
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after Escape"

reports=$(cat "$WORK"/tsan.* 2>/dev/null || true)
if [ -n "$reports" ]; then
  echo "$reports" >&2
  fail "ThreadSanitizer reported $(grep -c '^WARNING: ThreadSanitizer' <<<"$reports") warning(s) (above)"
fi
captured=$(stat -c %s "$WORK/audio.raw" 2>/dev/null || echo 0)
# Past the first pass over the ring: the callback has read refilled blocks.
[ "$captured" -gt $(( RING_BYTES * 3 / 2 )) ] ||
  fail "only $captured bytes of sound in ${SECONDS_PLAYING} s, less than 1.5 rings ($(( RING_BYTES * 3 / 2 )) bytes)"
echo "no ThreadSanitizer report in ${SECONDS_PLAYING} s; $captured bytes of sound went through the callback"
echo "PASS"

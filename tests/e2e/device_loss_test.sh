#!/usr/bin/env bash
# The sound device goes away and comes back: SDL's disk driver writes into a
# pipe whose reader takes three seconds of sound and leaves, and the path
# then names a directory, where no device opens, for 2.5 s before it is
# free again. The program must keep running, open the device again once it
# can (it tries every second) and go on with the song where it was.
#   device_loss_test.sh PLAYER XM_RENDER EMBEDDED_MODULE
source "$(dirname "$0")/common.sh"
PLAYER=$1 XM_RENDER=$2 MODULE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
FIRST_BYTES=$((3 * 44100 * 4))
SECOND_BYTES=$((2 * 44100 * 4))

start_xvfb
mkfifo "$WORK/audio"
head -c "$FIRST_BYTES" "$WORK/audio" >"$WORK/first.raw" &
LISTENER_PID=$!
AUDIO_FILE=$WORK/audio start_player "$PLAYER"
find_window >/dev/null
wait_until 30000 "the first listener hears sound" test -s "$WORK/first.raw"
# The open pipe stays with both ends; the path now leads nowhere writable.
rm "$WORK/audio"
mkdir "$WORK/audio"

listener_gone() { ! kill -0 "$LISTENER_PID" 2>/dev/null || { echo "$(file_bytes "$WORK/first.raw") bytes taken"; false; }; }
wait_until 60000 "the first listener took its three seconds" listener_gone
sleep 2.5  # the device is gone: attempts to open it fail meanwhile
kill -0 "$PLAYER_PID" 2>/dev/null || fail "the program ended when its device went away"
rmdir "$WORK/audio"
wait_until 10000 "sound on a new device once one can be opened" test -s "$WORK/audio"
echo "a new device played ${WAITED_MS} ms after the path became writable"
second_sound() {
  local bytes
  bytes=$(file_bytes "$WORK/audio")
  echo "$bytes bytes on the new device, waiting for $SECOND_BYTES"
  [ "$bytes" -ge "$SECOND_BYTES" ]
}
wait_until 30000 "two seconds of sound on the new device" second_sound

xdotool key Escape
wait_exit "$PLAYER_PID" 10000
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after Escape"

"$XM_RENDER" "$MODULE" "$WORK/render.wav" --seconds 30 2>"$WORK/render.log" >/dev/null ||
  fail "xm-render failed: $(cat "$WORK/render.log")"
match=$(python3 "$HERE/resume_match.py" "$WORK/first.raw" "$WORK/audio" "$WORK/render.wav") ||
  fail "sound across the device loss: $match"
echo "$match"
echo "PASS"

#!/usr/bin/env bash
# When playback cannot start, the program says why in one line on standard
# error (the step that failed and SDL's own words), keeps its window open,
# silent, and still ends with code 0 on Escape.
#   no_sound_test.sh PLAYER
source "$(dirname "$0")/common.sh"
PLAYER=$1

run_case() {  # name, expected start of the line, then environment assignments
  local name=$1 expected=$2
  shift 2
  env "$@" "$PLAYER" >"$WORK/player.stdout" 2>"$WORK/player.stderr" &
  PLAYER_PID=$!
  WID=$(find_window)
  check_window "$WID"
  sleep 1
  kill -0 "$PLAYER_PID" 2>/dev/null || fail "$name: ended by itself"
  xdotool key Escape
  wait_exit "$PLAYER_PID" 5000  # how soon is the Escape tests' concern
  [ "$EXIT_CODE" -eq 0 ] || fail "$name: exit code $EXIT_CODE after Escape"
  [ "$(wc -l <"$WORK/player.stderr")" -eq 1 ] || fail "$name: not one line on standard error"
  grep -qF -- "$expected" "$WORK/player.stderr" || fail "$name: said '$(cat "$WORK/player.stderr")'"
  echo "$name: $(cat "$WORK/player.stderr")"
}

start_xvfb
# The driver named cannot be found: the device does not open.
run_case "no such driver" "no sound: the audio device cannot be opened: Audio target 'e2e-none' not available" \
  SDL_AUDIODRIVER=e2e-none
# The disk driver cannot create its file: the device opens but does not start.
run_case "device that cannot start" \
  "no sound: the audio device does not start playing: Couldn't open $WORK/none/audio.raw" \
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/none/audio.raw"
echo "PASS"

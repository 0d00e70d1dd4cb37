#!/usr/bin/env bash
# Without a display server to connect to, the program says "window not init"
# on standard error, ends with code 0 and never starts the music (SDL's disk
# audio driver would create its file).
#   no_display_test.sh PLAYER
source "$(dirname "$0")/common.sh"
PLAYER=$1

run_case() {  # name, then environment assignments for env
  local name=$1 code=0
  shift
  rm -f "$WORK/audio.raw"
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.raw" XDG_RUNTIME_DIR="$WORK/runtime" \
    timeout 60 "$PLAYER" >"$WORK/player.stdout" 2>"$WORK/player.stderr" </dev/null || code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  grep -qx "window not init" "$WORK/player.stderr" || fail "$name: no 'window not init' on standard error"
  [ ! -e "$WORK/audio.raw" ] || fail "$name: the music was started"
  echo "$name: ok"
}

mkdir -p "$WORK/runtime"
chmod 700 "$WORK/runtime"
# Neither an X11 nor a Wayland server named.
run_case "nothing named"
# Named, but nobody listens there.
run_case "X11 display without a server" DISPLAY=:47913
run_case "Wayland socket without a server" WAYLAND_DISPLAY=wayland-e2e-none
echo "PASS"

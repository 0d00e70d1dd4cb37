# Wine in a throwaway prefix and home, on an X display of its own, with one
# persistent wineserver; sourced by the scripts that run the Windows programs.
# The ALSA configuration in that home makes the default device a null device
# that also writes what it plays to $PLAYED (raw 44100 Hz 16-bit stereo); Wine
# is told to use ALSA. Sets WINE, WINESERVER, WORK, DISPLAY and PLAYED; all is
# removed again when the script exits.
WINE=${WINE:-/usr/lib/wine/wine64}  # the 32-bit build sets /usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver
WORK=$(mktemp -d)
export WINE WINEPREFIX=$WORK/prefix HOME=$WORK/home WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=" PLAYED=$WORK/played.raw
mkdir -p "$HOME" "$WINEPREFIX"
cat > "$HOME/.asoundrc" <<ASOUND
pcm.!default {
  type file
  slave.pcm "null"
  file "$PLAYED"
  format "raw"
}
ASOUND

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
wine_session_end() {
  "$WINESERVER" -k 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap wine_session_end EXIT
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"

# One persistent server for everything, started first: without it ctest (and
# make) would wait on the helper processes that each Wine start leaves behind.
"$WINESERVER" -p >/dev/null 2>&1
# The prefix is made by 64-bit Wine; it runs 32-bit programs beside 64-bit ones.
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null

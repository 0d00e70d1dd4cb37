#!/usr/bin/env bash
# scripts/exe-music.sh end to end: it refuses a file the parser rejects, with
# the reason and nothing written; with a real song and a title of its own it
# makes four stripped programs whose windows carry that title and whose sound
# is that song's, byte for byte (Linux under Xvfb with SDL's disk driver,
# Windows under Wine with the smoke test); with --ft2, a Linux program's sound
# is xm-render --ft2's and the page is in FT2 mode. Run by scripts/test.sh after the
# builds whose tools it borrows:
#   tests/e2e/exe_music_test.sh [XM_RENDER] [X11_PROBE] [WINDOWS_BUILD]
set -euo pipefail
cd "$(dirname "$0")/../.."
XM_RENDER=${1:-build-release/xm-render}
PROBE=${2:-build-asan/tests/x11-probe}
WINDOWS_BUILD=${3:-build-win}
SONG=$(realpath ../shared/corpus/public/libxmp-songs/ZALZA_-_Tekilla_groove.xm)
# Brackets, parentheses and a dot: the title is matched as text, not as a pattern.
TITLE="Tekilla Groove (Zalza) [exe-music test] v1.0"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in "$XM_RENDER" "$PROBE" "$WINDOWS_BUILD/xm-render.exe" "$WINDOWS_BUILD/tests/window_probe.exe"; do
  [ -e "$tool" ] || fail "$tool is missing: run the release-build, asan-build and windows stages first"
done

code=0
scripts/exe-music.sh README.md "Not music" "$OUT/refused" >"$OUT/refused.log" 2>&1 || code=$?
[ "$code" -eq 1 ] || fail "README.md: exit code $code"
grep -q "^exe-music: refused: .*README.md is not a module the player can load: not an XM module$" \
  "$OUT/refused.log" || fail "README.md: said $(cat "$OUT/refused.log")"
[ ! -e "$OUT/refused" ] || fail "README.md: the output folder was made"
echo "a text file is refused with the parser's reason"

# FastTracker 2 mode first: the build folders are kept from run to run, and the
# checks of the default run below would hear a mode left over.
scripts/exe-music.sh --ft2 "$SONG" "$TITLE" "$OUT/ft2" | tee "$OUT/ft2.log"
grep -q "^exe-music: .* playing ZALZA_-_Tekilla_groove.xm ([0-9]* bytes) in FastTracker 2 mode, in " "$OUT/ft2.log" ||
  fail "--ft2: the mode is not said"
XM_RENDER_OPTIONS=--ft2 PLAYER_TITLE=$TITLE \
  bash tests/e2e/player_escape_test.sh "$OUT/ft2/plain-player" "$XM_RENDER" "$SONG" "$PROBE" ||
  fail "Linux plain-player built with --ft2"
if command -v emcmake >/dev/null 2>&1; then
  grep -q 'data-ft2="1"' "$OUT/ft2/ZALZA_-_Tekilla_groove.html" || fail "--ft2: the page is not in FT2 mode"
fi
echo "--ft2: the programs and the page play in FastTracker 2 mode"

scripts/exe-music.sh "$SONG" "$TITLE" "$OUT/dist" | tee "$OUT/made.log"
for program in scope-player plain-player scope-player.exe plain-player.exe; do
  [ -s "$OUT/dist/$program" ] || fail "$program was not made"
  # Its size and what it carries beyond the module, as made.
  bytes=$(stat -c %s "$OUT/dist/$program")
  grep -q "^  $program  *$bytes bytes, $((bytes - $(stat -c %s "$SONG"))) beyond the module$" "$OUT/made.log" ||
    fail "no size and overhead printed for $program"
done
# The page beside them wherever emscripten is (the test command installs it).
PAGE=$OUT/dist/ZALZA_-_Tekilla_groove.html
if command -v emcmake >/dev/null 2>&1; then
  [ -s "$PAGE" ] || fail "the page was not made"
  grep -q "^  ZALZA_-_Tekilla_groove.html  *[0-9]* bytes, [0-9]* beyond the module$" "$OUT/made.log" ||
    fail "no size printed for the page"
  grep -qF "<title>Tekilla Groove (Zalza) [exe-music test] v1.0" "$PAGE" || fail "the page does not carry the title"
  echo "the page is made beside the programs, with the title"
else
  grep -q "no emscripten" "$OUT/made.log" || fail "no page and nothing said of it"
fi
for program in scope-player plain-player; do
  nm "$OUT/dist/$program" 2>&1 | grep -q "no symbols" || fail "$program is not stripped"
  x86_64-w64-mingw32-nm "$OUT/dist/$program.exe" 2>&1 | grep -q "no symbols" ||
    fail "$program.exe is not stripped"
done

export PLAYER_TITLE=$TITLE
for program in plain-player scope-player; do
  bash tests/e2e/player_escape_test.sh "$OUT/dist/$program" "$XM_RENDER" "$SONG" "$PROBE" ||
    fail "Linux $program"
done

# shellcheck source=../win32/wine_session.sh
source tests/win32/wine_session.sh
trap 'wine_session_end; rm -rf "$OUT"' EXIT
for program in plain-player scope-player; do
  PROGRAM_DIR=$OUT/dist tests/win32/smoke.sh "$WINDOWS_BUILD" "$program" "$SONG"
done
echo "PASS"

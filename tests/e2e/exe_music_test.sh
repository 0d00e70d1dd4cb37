#!/usr/bin/env bash
# exe-music end to end, on a table of songs: Tekilla Groove (a corpus song of
# 34,648 bytes), Veltrane (407,873 bytes) and a one-channel song the XM builder
# writes. scripts/exe-music.sh brings the stubs and exe-music up to date and
# refuses a file the parser rejects, with the reason and nothing written; then
# exe-music, pinned to one core, makes each song's programs and page: the Linux
# programs' windows carry the song's title and their sound is xm-render's, byte
# for byte (Xvfb, SDL's disk driver); the 64-bit Windows programs do the same
# under Wine (the smoke test); the page is the one build_page.py writes of the
# song. With --ft2 the Linux program plays xm-render --ft2's bytes and the page
# is in FT2 mode. A damaged program is refused. Each file's size is checked
# against tests/e2e/exe_music_sizes.txt, the figures this stage last reached:
# a file that grows past its figure fails the stage. The time exe-music takes
# for each song is measured and printed, not tested. Run by scripts/test.sh
# after the builds whose tools it borrows:
#   tests/e2e/exe_music_test.sh [XM_RENDER] [X11_PROBE] [WINDOWS_BUILD] [SONG_WRITER]
set -euo pipefail
cd "$(dirname "$0")/../.."
XM_RENDER=${1:-build-release/xm-render}
PROBE=${2:-build-asan/tests/x11-probe}
WINDOWS_BUILD=${3:-build-win}
SONG_WRITER=${4:-build-asan/tests/one-channel-song}
SIZES=tests/e2e/exe_music_sizes.txt
MUSIC_BUILD=${EXE_MUSIC_BUILD:-build-music}  # where scripts/exe-music.sh builds the stubs
TOOL=$MUSIC_BUILD/linux/exe-music
STUBS=$MUSIC_BUILD/stubs
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in "$XM_RENDER" "$PROBE" "$SONG_WRITER" "$WINDOWS_BUILD/xm-render.exe" "$WINDOWS_BUILD/tests/window_probe.exe"; do
  [ -e "$tool" ] || fail "$tool is missing: run the release-build, asan-build and windows stages first"
done

# The stubs as the sources stand now, then a file that is no module.
code=0
scripts/exe-music.sh --rebuild README.md "Not music" "$OUT/refused" >"$OUT/refused.log" 2>&1 || code=$?
[ "$code" -eq 1 ] || { cat "$OUT/refused.log"; fail "README.md: exit code $code"; }
grep -q "^exe-music: refused: .*README.md is not a module the player can load: not an XM module$" \
  "$OUT/refused.log" || fail "README.md: said $(cat "$OUT/refused.log")"
[ ! -e "$OUT/refused" ] || fail "README.md: the output folder was made"
echo "a text file is refused with the parser's reason, nothing written"

# Until exe-music writes Windows programs (tools/exe-music/windows_image.cpp),
# it says so, and the Windows checks below are not run.
WINDOWS=1
"$SONG_WRITER" "$OUT/one_channel.xm"
if "$TOOL" --stubs "$STUBS" "$OUT/one_channel.xm" "probe" "$OUT/probe" 2>&1 |
  grep -q "built without the Windows image writer"; then
  WINDOWS=0
  echo "NOT RUN: the Windows programs: this exe-music has no Windows image writer yet"
fi
PAGE=1
if [ ! -f "$STUBS/web/page.html" ]; then
  PAGE=0
  echo "NOT RUN: the page: no page template (no emscripten where the stubs were built)"
else
  python3 - "$STUBS/web/page.html" "$OUT/engine.wasm" <<'PY'
import base64, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
engine = re.search(r'<script id="engine" type="application/octet-stream">([^<]*)</script>', page).group(1)
open(sys.argv[2], "wb").write(base64.b64decode(engine))
PY
fi

# make SONG TITLE DIR [OPTIONS...]: exe-music on one core; the time it took,
# from start to end and in processor time, in $MADE_TIME. Fails unless
# everything expected was made.
make_music() {
  local song=$1 title=$2 dir=$3 code=0 start TIMEFORMAT='%U %S'
  shift 3
  start=$(date +%s%N)
  { time taskset -c 0 "$TOOL" --stubs "$STUBS" "$@" "$song" "$title" "$dir" >"$dir.log" 2>&1 || code=$?; } 2>"$dir.time"
  MADE_TIME="$((($(date +%s%N) - start) / 1000000)) ms from start to end, $(awk '{ printf "%d", ($1 + $2) * 1000 }' "$dir.time") ms of processor time"
  cat "$dir.log"
  if [ "$code" -ne 0 ]; then
    # Only what the checks above know to be missing may be.
    if grep "^exe-music: not made:" "$dir.log" | grep -v -e "Windows image writer" -e "no page template" | grep -q .; then
      fail "$song: exe-music ended with $code"
    fi
  fi
}

PROGRAMS=(plain-player scope-player)
[ "$WINDOWS" = 1 ] && PROGRAMS+=(plain-player.exe scope-player.exe plain-player-32.exe scope-player-32.exe)
: >"$OUT/sizes"
TIMES=""

# check_song KEY SONG TITLE: the table's row for one song.
check_song() {
  local key=$1 song=$2 title=$3 dir=$OUT/$1 file bytes page
  make_music "$song" "$title" "$dir"
  TIMES+="  $key: $MADE_TIME"$'\n'
  page=$(basename "${song%.*}").html
  local files=("${PROGRAMS[@]}")
  [ "$PAGE" = 1 ] && files+=("$page")
  for file in "${files[@]}"; do
    [ -s "$dir/$file" ] || fail "$key: $file was not made"
    bytes=$(stat -c %s "$dir/$file")
    # Its size as said, and whether it fits 32 KB and 64 KB.
    local fits32=no fits64=no
    [ "$bytes" -le 32768 ] && fits32=yes
    [ "$bytes" -le 65536 ] && fits64=yes
    grep -Eq "^  $file +$bytes  (player|page) [0-9]+ +$fits32 +$fits64$" "$dir.log" ||
      fail "$key: no size line for $file ($bytes bytes, fits 32 KB: $fits32, 64 KB: $fits64)"
    echo "$key $file $bytes" >>"$OUT/sizes"
  done
  grep -q "nothing is refused for its size" "$dir.log" || fail "$key: the report does not say that nothing is refused"
  for file in plain-player scope-player; do
    [ -x "$dir/$file" ] || fail "$key: $file is not executable"
  done

  # The Linux programs: the window's title and class, and the sound.
  for file in plain-player scope-player; do
    PLAYER_TITLE=$title bash tests/e2e/player_escape_test.sh "$dir/$file" "$XM_RENDER" "$song" "$PROBE" ||
      fail "$key: Linux $file"
  done
  # The page, as build_page.py writes it of the song with the template's engine.
  if [ "$PAGE" = 1 ]; then
    python3 web/build_page.py --engine "$OUT/engine.wasm" --module "$song" --title "$title" --out "$OUT/expected.html"
    cmp -s "$OUT/expected.html" "$dir/$page" || fail "$key: the page differs from build_page.py's"
  fi
  if [ "$WINDOWS" = 1 ]; then
    for file in plain-player scope-player; do
      PLAYER_TITLE=$title PROGRAM_DIR=$dir tests/win32/smoke.sh "$WINDOWS_BUILD" "$file" "$song"
    done
  fi
  echo "$key: made and checked"
}

if [ "$WINDOWS" = 1 ]; then
  # shellcheck source=../win32/wine_session.sh
  source tests/win32/wine_session.sh
  trap 'wine_session_end; rm -rf "$OUT"' EXIT
fi

TEKILLA=$(realpath ../shared/corpus/public/libxmp-songs/ZALZA_-_Tekilla_groove.xm)
# Brackets, parentheses and a dot: the title is matched as text, not as a pattern.
check_song tekilla "$TEKILLA" "Tekilla Groove (Zalza) [exe-music test] v1.0"
check_song veltrane "$(realpath assets/veltrane.xm)" "32-exe music: Veltrane by Osmirk"
# What HTML escapes, in the page's title.
check_song one_channel "$OUT/one_channel.xm" "One channel & <square> 'tune'"

# FastTracker 2 mode: the Linux program and the page.
make_music "$TEKILLA" "Tekilla Groove in FT2 mode" "$OUT/ft2" --ft2
grep -q "^exe-music: .* playing ZALZA_-_Tekilla_groove.xm ([0-9]* bytes, packed [0-9]*) in FastTracker 2 mode, in " \
  "$OUT/ft2.log" || fail "--ft2: the mode is not said"
XM_RENDER_OPTIONS=--ft2 PLAYER_TITLE="Tekilla Groove in FT2 mode" \
  bash tests/e2e/player_escape_test.sh "$OUT/ft2/plain-player" "$XM_RENDER" "$TEKILLA" "$PROBE" ||
  fail "Linux plain-player made with --ft2"
if [ "$PAGE" = 1 ]; then
  grep -q 'data-ft2="1"' "$OUT/ft2/ZALZA_-_Tekilla_groove.html" || fail "--ft2: the page is not in FT2 mode"
fi
echo "--ft2: the programs and the page play in FastTracker 2 mode"

# A damaged program is refused.
bash tests/e2e/damaged_program_test.sh "$OUT/tekilla/plain-player" || fail "damaged Tekilla Groove plain-player"

echo "exe-music's time for each song on one core (started, every file made and written, ended):"
printf '%s' "$TIMES"

# The figures reached, against the ones recorded.
grown=0
while read -r key file bytes; do
  recorded=$(awk -v k="$key" -v f="$file" '$1 == k && $2 == f { print $3 }' "$SIZES")
  if [ -z "$recorded" ]; then
    echo "size $key $file $bytes: not in $SIZES (add it)"
  elif [ "$bytes" -gt "$recorded" ]; then
    echo "size $key $file $bytes: GROWN past $recorded"
    grown=1
  elif [ "$bytes" -lt "$recorded" ]; then
    echo "size $key $file $bytes: smaller than $recorded (lower the figure in $SIZES)"
  else
    echo "size $key $file $bytes: as recorded"
  fi
done <"$OUT/sizes"
[ "$grown" = 0 ] || fail "a file grew past the figure in $SIZES"
echo "PASS"

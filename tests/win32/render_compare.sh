#!/usr/bin/env bash
# xm-render.exe (or xm-render-program.exe) under Wine against the Linux xm-render: for each module, the
# first seconds render to the same bytes, and a module one of them refuses the
# other refuses too with the same exit code. Run by scripts/windows.sh in its
# Wine session (which sets WINE).
#   tests/win32/render_compare.sh <xm-render.exe> <Linux xm-render> <seconds> <module or folder>...
# A folder stands for every .xm file under it. Says how many modules were
# compared; each module that differs is named with the first frame that
# differs (or the two exit codes); exit code 1 if any differs.
set -euo pipefail
WINDOWS_RENDER=$1 LINUX_RENDER=$2 SECONDS_EACH=$3
shift 3
: "${WINE:?}"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

MODULES=()
for path in "$@"; do
  if [ -d "$path" ]; then
    while IFS= read -r -d '' module; do MODULES+=("$module"); done \
      < <(find "$path" -type f -iname '*.xm' -print0 | sort -z)
  else
    MODULES+=("$path")
  fi
done
[ ${#MODULES[@]} -gt 0 ] || { echo "render compare: FAIL: no modules in $*"; exit 1; }

same=0 refused=0 differ=0
for module in "${MODULES[@]}"; do
  rm -f "$OUT/linux.wav" "$OUT/windows.wav"
  linux_code=0 windows_code=0
  "$LINUX_RENDER" "$module" "$OUT/linux.wav" --seconds "$SECONDS_EACH" >/dev/null 2>&1 || linux_code=$?
  "$WINE" "$WINDOWS_RENDER" "$module" "$OUT/windows.wav" --seconds "$SECONDS_EACH" >/dev/null 2>&1 ||
    windows_code=$?
  if [ "$linux_code" -ne "$windows_code" ]; then
    echo "  DIFFERS: $module: exit code $linux_code on Linux, $windows_code on Windows"
    differ=$((differ + 1))
  elif [ "$linux_code" -ne 0 ]; then
    refused=$((refused + 1))
  elif ! at=$(cmp "$OUT/linux.wav" "$OUT/windows.wav" 2>&1); then
    # cmp counts bytes from 1; the 44-byte header comes first, then 4-byte frames.
    byte=$(sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p' <<<"$at")
    where=${byte:+"first at byte $byte (frame $(((byte - 45) / 4)))"}
    echo "  DIFFERS: $module: ${where:-$at} (Linux $(stat -c %s "$OUT/linux.wav") bytes, Windows $(stat -c %s "$OUT/windows.wav"))"
    differ=$((differ + 1))
  else
    same=$((same + 1))
  fi
done
echo "$(basename "$WINDOWS_RENDER" .exe): ${#MODULES[@]} module(s), first $SECONDS_EACH s of each: $same the same bytes from the Linux and the Windows build, $refused refused by both with the same exit code, $differ differ"
[ "$differ" -eq 0 ]

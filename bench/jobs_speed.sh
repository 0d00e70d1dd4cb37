#!/usr/bin/env bash
# How much faster xm-render renders many modules on several threads: the first
# 60 s of every playable corpus song with --jobs 1 and with --jobs N,
# alternating, each round into an empty folder after the page cache is emptied
# (when run as root) and the modules are read once, so that every run starts
# from the same state of memory. Prints each run and the median ratio.
#   bench/jobs_speed.sh [XM_RENDER] [ROUNDS] [JOBS]   (default: build-release/xm-render 5 2)
set -euo pipefail
cd "$(dirname "$0")/.."
RENDER=${1:-build-release/xm-render}
ROUNDS=${2:-5}
JOBS=${3:-2}
CORPUS=../shared/corpus/public
[ -x "$RENDER" ] || { echo "jobs_speed: no renderer at $RENDER" >&2; exit 1; }
mapfile -t FILES < <(find "$CORPUS" -name '*.xm' | sort)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

run() {  # run JOBS: the wall seconds of one render of every song
  rm -rf "$OUT/wav"
  mkdir "$OUT/wav"
  sync
  if [ "$(id -u)" -eq 0 ]; then echo 1 >/proc/sys/vm/drop_caches; fi
  cat "${FILES[@]}" "$RENDER" >/dev/null
  local start end
  start=$(date +%s.%N)
  "$RENDER" --jobs "$1" --out-dir "$OUT/wav" --seconds 60 "${FILES[@]}" 2>/dev/null || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

ones=() manys=()
for ((r = 1; r <= ROUNDS; r++)); do
  one=$(run 1)
  many=$(run "$JOBS")
  echo "round $r: --jobs 1 ${one} s, --jobs $JOBS ${many} s"
  ones+=("$one")
  manys+=("$many")
done
python3 - "${ones[*]}" "${manys[*]}" "$JOBS" "$(ls "$OUT/wav" | wc -l)" <<'PY'
import statistics, sys
ones = [float(x) for x in sys.argv[1].split()]
manys = [float(x) for x in sys.argv[2].split()]
one, many = statistics.median(ones), statistics.median(manys)
print("jobs_speed: %s songs; median --jobs 1 %.2f s, --jobs %s %.2f s: %.2f times as fast"
      % (sys.argv[4], one, sys.argv[3], many, one / many))
PY

#!/usr/bin/env bash
# tools/compare-peers.sh [--xm-render PATH] [--output FILE] [--jobs N] [--set LABEL=ARGS]...
#
# Plays every real song of the public corpus with xm-render and with two
# established players (openmpt123 and xmp, through ../shared/tools/ref-render.sh)
# and writes a Markdown table: for each song the similarity of our first 30
# seconds to each peer's (../shared/tools/audiocmp.py, over the span both
# renders have), the peers' similarity to each other, and the length of one
# pass of the song as each player plays it.
#
#   --xm-render PATH  the renderer to measure (default: build/xm-render)
#   --output FILE     where the table goes (default: docs/peer-comparison.md;
#                     - for standard output)
#   --jobs N          renders at a time (default: the number of processors)
#   --set LABEL=ARGS  a column set: xm-render run with these extra arguments
#                     (split on spaces), e.g. --set "FT2 mode=--ft2". Give it
#                     once per set; without it there is one set, "this player",
#                     with no extra arguments.
#   --only TEXT       only the songs whose path contains TEXT (for a quick look;
#                     the table in the docs holds them all)
#
# Peer renders are cached in ${XDG_CACHE_HOME:-~/.cache}/xm-compare-peers by
# the module's checksum and the peer's version. Installs openmpt123, xmp and
# python3-numpy with apt-get when they are missing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SHARED=${XM_SHARED:-$ROOT/../shared}
RENDER=$ROOT/build/xm-render
OUTPUT=$ROOT/docs/peer-comparison.md
JOBS=$(nproc)
SETS=()
ONLY=""

usage() { sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-2}"; }
while [ $# -gt 0 ]; do
  case "$1" in
    --xm-render) RENDER=${2:?--xm-render needs a path}; shift 2 ;;
    --output) OUTPUT=${2:?--output needs a file}; shift 2 ;;
    --jobs) JOBS=${2:?--jobs needs a number}; shift 2 ;;
    --set) SETS+=("${2:?--set needs LABEL=ARGS}"); shift 2 ;;
    --only) ONLY=${2:?--only needs a text}; shift 2 ;;
    -h|--help) usage 0 ;;
    *) echo "compare-peers: unknown argument '$1'" >&2; usage ;;
  esac
done
[ ${#SETS[@]} -gt 0 ] || SETS=("this player=")
[ -x "$RENDER" ] || { echo "compare-peers: no renderer at $RENDER (build it, or give --xm-render)" >&2; exit 1; }
[ -d "$SHARED/corpus/public" ] || { echo "compare-peers: no corpus at $SHARED/corpus/public" >&2; exit 1; }

# The peers and numpy, from Debian.
missing=()
command -v openmpt123 >/dev/null || missing+=(openmpt123)
command -v xmp >/dev/null || missing+=(xmp)
PYTHON=python3
if ! python3 -c 'import numpy' 2>/dev/null; then
  if /usr/bin/python3 -c 'import numpy' 2>/dev/null; then PYTHON=/usr/bin/python3; else missing+=(python3-numpy); PYTHON=/usr/bin/python3; fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "compare-peers: installing ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >&2
fi

exec "$PYTHON" - "$ROOT" "$SHARED" "$RENDER" "$OUTPUT" "$JOBS" "$ONLY" "${SETS[@]}" <<'PY'
import concurrent.futures, hashlib, json, os, shlex, statistics, subprocess, sys, tempfile, wave

root, shared, render, output, jobs, only = sys.argv[1:7]
sets = [s.split("=", 1) for s in sys.argv[7:]]
jobs = max(1, int(jobs))
corpus = os.path.join(shared, "corpus", "public")
tools = os.path.join(shared, "tools")
# The corpus' real songs (the other folders hold test modules and malformed files).
SONG_DIRS = ["libxmp-songs", "libxm-songs", "milkytracker-songs", "glacc-songs",
             "raylib-games", "butano", "nds-examples", "chiptune2js"]
SECONDS = 30
PASS_LIMIT = 1200  # seconds: longer passes are cut here

songs = sorted(os.path.join(d, f) for d in SONG_DIRS
               for f in os.listdir(os.path.join(corpus, d))
               if f.lower().endswith(".xm") and only in os.path.join(d, f))
cache = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                     "xm-compare-peers")
os.makedirs(cache, exist_ok=True)
work = tempfile.mkdtemp(prefix="compare-peers.")

def version(command):
    out = subprocess.run(command, capture_output=True, text=True)
    return (out.stdout + out.stderr).strip().splitlines()[0]

PEERS = {"openmpt": version(["openmpt123", "--version"]), "xmp": version(["xmp", "--version"])}

def frames(path):
    try:
        with wave.open(path, "rb") as w:
            return w.getnframes()
    except (OSError, EOFError, wave.Error):
        return None

def peer_render(song, peer):
    """One pass of the song by the peer (at most PASS_LIMIT s), cached."""
    data = open(os.path.join(corpus, song), "rb").read()
    key = hashlib.sha256(data + PEERS[peer].encode()).hexdigest()[:24]
    path = os.path.join(cache, "%s-%s.wav" % (key, peer))
    if not os.path.exists(path):
        tmp = path + ".part.wav"
        result = subprocess.run([os.path.join(tools, "ref-render.sh"), os.path.join(corpus, song),
                                 tmp, str(PASS_LIMIT), peer], capture_output=True, text=True)
        if result.returncode != 0:
            return None
        os.replace(tmp, path)
    return path

def our_render(song, index, seconds):
    args = sets[index][1]
    path = os.path.join(work, "%s-%d-%s.wav" % (song.replace("/", "_"), index, seconds or "pass"))
    command = [render, os.path.join(corpus, song), path] + shlex.split(args)
    if seconds:
        command += ["--seconds", str(seconds)]
    result = subprocess.run(command, capture_output=True, text=True)
    return path if result.returncode == 0 else None

def cut(path, count, name):
    """The first `count` frames of a WAV, as a new file."""
    out = os.path.join(work, name)
    with wave.open(path, "rb") as r:
        data = r.readframes(count)
        params = r.getparams()
    with wave.open(out, "wb") as w:
        w.setparams(params)
        w.writeframes(data)
    return out

def score(a, b, tag):
    """audiocmp over the first 30 s both renders have."""
    if not a or not b:
        return None
    n = min(frames(a), frames(b), SECONDS * 44100)
    if n < 44100 // 10:
        return None
    result = subprocess.run([sys.executable, os.path.join(tools, "audiocmp.py"), "--json",
                             cut(a, n, tag + "-a.wav"), cut(b, n, tag + "-b.wav")],
                            capture_output=True, text=True)
    try:
        return json.loads(result.stdout)["score"]
    except (ValueError, KeyError):
        return None

def measure(song):
    row = {"song": song}
    tag = song.replace("/", "_")
    peers = {p: peer_render(song, p) for p in PEERS}
    for p, path in peers.items():
        row[p + "_len"] = frames(path) / 44100 if path else None
    row["peers"] = score(peers["openmpt"], peers["xmp"], tag + "-peers")
    for i, (label, args) in enumerate(sets):
        ours = our_render(song, i, SECONDS)
        one_pass = our_render(song, i, None)
        row["set%d" % i] = {
            "openmpt": score(ours, peers["openmpt"], "%s-%d-o" % (tag, i)),
            "xmp": score(ours, peers["xmp"], "%s-%d-x" % (tag, i)),
            "len": frames(one_pass) / 44100 if one_pass else None,
        }
        for path in (ours, one_pass):
            if path:
                os.remove(path)
    return row

with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    rows = list(pool.map(measure, songs))

def num(v, digits=3):
    return "–" if v is None else "%.*f" % (digits, v)

def length(v):
    return "–" if v is None else "%d:%04.1f" % (int(v // 60), v % 60)

lines = []
head = ["song", "openmpt123 vs xmp"]
rule = ["---", "---:"]
for label, args in sets:
    head += ["%s vs openmpt123" % label, "%s vs xmp" % label]
    rule += ["---:", "---:"]
head += ["one pass: openmpt123", "xmp"]
rule += ["---:", "---:"]
for label, args in sets:
    head.append(label)
    rule.append("---:")
lines.append("| " + " | ".join(head) + " |")
lines.append("|" + "|".join(rule) + "|")
for r in rows:
    cells = ["`%s`" % r["song"], num(r["peers"])]
    for i in range(len(sets)):
        s = r["set%d" % i]
        refused = s["len"] is None
        cells += ["refused" if refused else num(s["openmpt"]), "refused" if refused else num(s["xmp"])]
    cells += [length(r["openmpt_len"]), length(r["xmp_len"])]
    for i in range(len(sets)):
        cells.append(length(r["set%d" % i]["len"]))
    lines.append("| " + " | ".join(cells) + " |")

summary = []
for i, (label, args) in enumerate(sets):
    vs = [r["set%d" % i]["openmpt"] for r in rows if r["set%d" % i]["openmpt"] is not None]
    vx = [r["set%d" % i]["xmp"] for r in rows if r["set%d" % i]["xmp"] is not None]
    low = [r["song"] for r in rows if r["set%d" % i]["openmpt"] is not None
           and r["set%d" % i]["openmpt"] < 0.70 and (r["peers"] or 0) >= 0.80]
    summary.append("- %s (xm-render%s): median %s against openmpt123, %s against xmp over %d songs; "
                   "below 0.70 against openmpt123 where the peers agree (0.80 or more): %s."
                   % (label, " " + args if args else "", num(statistics.median(vs)) if vs else "–",
                      num(statistics.median(vx)) if vx else "–", len(vs),
                      ", ".join("`%s`" % s for s in low) or "none"))
peer_scores = [r["peers"] for r in rows if r["peers"] is not None]
summary.append("- openmpt123 against xmp: median %s." % num(statistics.median(peer_scores)))

text = """# This player beside openmpt123 and xmp

Generated by `tools/compare-peers.sh`; do not edit by hand. Every real song of the
public corpus (`../shared/corpus/public/`: %s), rendered by xm-render and by the two
peers with plain settings (`../shared/tools/ref-render.sh`: linear interpolation, full
stereo separation, no ramping, played once from order 0). Scores are
`../shared/tools/audiocmp.py` over the first 30 seconds both renders have (1 = the
same sound; the peers' own median against each other is the yardstick, and below 0.70
is wrong). A pass is the song played once, to where it would repeat, cut at %d minutes.
Peers: %s; %s.

%s

%s
""" % (", ".join("`%s/`" % d for d in SONG_DIRS), PASS_LIMIT // 60,
       PEERS["openmpt"].split(" (")[0], PEERS["xmp"],
       "\n".join(summary), "\n".join(lines))
if output == "-":
    sys.stdout.write(text)
else:
    with open(output, "w") as f:
        f.write(text)
    print("compare-peers: wrote %s (%d songs)" % (output, len(rows)), file=sys.stderr)
subprocess.run(["rm", "-rf", work])
PY

#!/usr/bin/env bash
# tests/docs/man_page_test.sh PAGE.1 VERSION [TOOL]: the man page renders
# without a single warning (groff, and man where it is installed), has the
# sections a reader looks for, carries the project's VERSION, and names every
# option TOOL --help lists.
set -uo pipefail
page=$1 version=$2 tool=${3:-}
name=$(basename "$page" .1)
failed=0
fail() { echo "FAIL: $name: $*"; failed=1; }

command -v groff >/dev/null || { echo "FAIL: groff is not installed (scripts/setup.sh installs it)"; exit 1; }
# Every output device a terminal may use: a glyph one of them lacks is a warning.
for device in utf8 ascii latin1; do
  warnings=$(LC_ALL=C groff -man -ww -z -T"$device" "$page" 2>&1) || fail "groff -T$device exits with an error"
  [ -z "$warnings" ] || fail "groff -T$device warns:"$'\n'"$warnings"
done
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l warns:"$'\n'"$warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "no $section section"
  done
else
  echo "NOT RUN: man -l $name.1: man is not installed"
fi

grep -q "^\.TH .* \"xmplayer ${version//./\\.}\"" "$page" || fail "its .TH line does not name xmplayer $version"

# Each long option of the tool's usage text is in the page (written \-\-name in roff).
if [ -n "$tool" ]; then
  usage=$("$tool" --help) || fail "$tool --help exits with an error"
  for option in $(grep -o -- '--[a-z0-9][a-z0-9-]*' <<<"$usage" | sort -u); do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$option (in $name --help) is not in the page"
  done
fi
[ "$failed" = 0 ] && echo "$name.1: renders cleanly, carries $version and names every option of its --help"
exit "$failed"

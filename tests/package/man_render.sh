#!/usr/bin/env bash
# A manual page renders without a warning from man or groff, and has the sections it is asked to have.
# Usage: man_render.sh PAGE.1 SECTION...
set -euo pipefail
page=$1
shift
fail() { echo "man_render: $(basename "$page"): $*" >&2; exit 1; }

for width in 80 120; do
  out=$(MANWIDTH=$width man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed: $out"
  [ -z "$out" ] || fail "man at $width columns: $out"
done
out=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $out"
[ -z "$out" ] || fail "groff: $out"
for section in "$@"; do
  grep -qx "\.SH $section" "$page" || fail "no $section section"
done
if grep -q '@[A-Z_]*@' "$page"; then fail "a placeholder is left"; fi

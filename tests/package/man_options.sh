#!/usr/bin/env bash
# A program's manual page has an entry in OPTIONS for each option its --help names, with the same argument
# names, and none for an option --help does not name: an option added to the program without a page entry, or
# taken away with its entry left, fails here.
# Usage: man_options.sh PROGRAM PAGE.1
set -euo pipefail
program=$1 page=$2
fail() { echo "man_options: $(basename "$program"): $*" >&2; exit 1; }

# "--name" and, where one follows, its argument: "--tower DEVICE", "--list-towers [LINK...]".
option_pattern='--[a-z][a-z0-9-]*( +\[? *[A-Z][A-Z_]*)?'

# Reads "--name [ARG]" lines and prints one line per option: the name, then its arguments' names, sorted.
collect() {
  sed -E 's/ +\[? */ /' | sort -u |
    awk '{ args[$1] = args[$1] ($2 == "" ? "" : " " $2); seen[$1] = 1 }
         END { for (o in seen) print o args[o] }' | sort
}

# The monitor writes its usage to stderr and ends with status 2; the console, to stdout with 0.
help=$("$program" --help 2>&1) || true
from_help=$(grep -oE -- "$option_pattern" <<<"$help" | collect)
[ -n "$from_help" ] || fail "--help names no option: $help"

# The tag of each entry in OPTIONS (the line after .TP, and any .TQ), with the font changes, quotes and
# escapes of roff taken out.
tags=$(awk '
  /^\.SH/ { in_options = ($2 == "OPTIONS"); next }
  !in_options { next }
  /^\.T[PQ]/ { tag = 1; next }
  tag { print; tag = 0 }
' "$page" | sed -E 's/^\.[A-Z]+ //; s/\\f[BIRP]//g; s/\\f\(..//g; s/\\[-]/-/g; s/\\[&|]//g; s/"//g')
[ -n "$tags" ] || fail "$page has no OPTIONS entries"
from_page=$(grep -oE -- "$option_pattern" <<<"$tags" | collect)

if [ "$from_help" != "$from_page" ]; then
  echo "--help names (option, arguments):" >&2
  sed 's/^/  /' <<<"$from_help" >&2
  echo "$page's OPTIONS name:" >&2
  sed 's/^/  /' <<<"$from_page" >&2
  diff <(echo "$from_help") <(echo "$from_page") >&2 || true
  fail "the manual page and --help name different options"
fi

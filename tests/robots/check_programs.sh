#!/usr/bin/env bash
# Builds the eight robot programs and checks that each is what its brick loads and that it fits.
# Usage: check_programs.sh CMAKE BUILD_DIR BRICKOS_DIR
set -euo pipefail
cmake=$1 build=$2 brickos=$3
fail() { echo "robots: $*" >&2; exit 1; }

"$cmake" --build "$build" --target robots || fail "the robot programs do not build (run scripts/bootstrap)"
command -v nqc >/dev/null || fail "nqc is missing (run scripts/bootstrap)"

# The memory the kernel leaves to programs, from its own linker script: "ram : o = 0x..., l = 0x...".
ram=$(sed -nE 's/^ *ram *: *o *= *0x[0-9a-fA-F]+, *l *= *(0x[0-9a-fA-F]+).*/\1/p' "$brickos/brickOS.lds")
[ -n "$ram" ] || fail "no ram region in $brickos/brickOS.lds"
ram=$((ram))
# The standard firmware keeps every program's byte code in about 6 KB, shared by its five slots.
nqc_limit=6000

for alliance in one two; do
  for role in low high; do
    lx=$build/robots/brickos-$alliance-$role.lx
    [ -s "$lx" ] || fail "$lx missing"
    [ "$(head -c 7 "$lx")" = brickOS ] || fail "$lx is not a brickOS program"
    # After the magic: version, base, text, data, bss and stack sizes, 16 bits each, big-endian.
    read -r text data bss stack < <(od -An -j 12 -N 8 -tu1 "$lx" |
      awk '{ print $1 * 256 + $2, $3 * 256 + $4, $5 * 256 + $6, $7 * 256 + $8 }')
    total=$((text + data + bss + stack))
    echo "brickos-$alliance-$role.lx: text $text, data $data, bss $bss, stack $stack: $total of $ram bytes"
    [ "$total" -le "$ram" ] || fail "$lx needs $total bytes, the kernel leaves $ram"

    rcx=$build/robots/nqc-$alliance-$role.rcx
    [ -s "$rcx" ] || fail "$rcx missing"
    [ "$(head -c 4 "$rcx")" = RCXI ] || fail "$rcx is not an RCX image"
    size=$(nqc -TRCX2 -b -L "$rcx" | sed -nE 's/^Total size: ([0-9]+) bytes.*/\1/p')
    [ -n "$size" ] || fail "nqc cannot list $rcx"
    echo "nqc-$alliance-$role.rcx: $size bytes of byte code (limit $nqc_limit)"
    [ "$size" -le "$nqc_limit" ] || fail "$rcx has $size bytes of byte code"
  done
done

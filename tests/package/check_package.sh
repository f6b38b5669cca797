#!/usr/bin/env bash
# The Debian package holds the programs, the desktop's files and the udev rule where a desktop looks for them,
# names the libraries it needs, and its menu entry starts the console.
set -euo pipefail
dir=$1 version=$2
deb=$(ls "$dir"/vellacorde_"$version"_*.deb)
fail() { echo "check_package: $*" >&2; exit 1; }

files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for want in /usr/bin/vellacorde /usr/bin/vellacorde-monitor \
    /usr/share/applications/org.vellacorde.Console.desktop \
    /usr/share/metainfo/org.vellacorde.Console.metainfo.xml \
    /usr/share/man/man1/vellacorde.1.gz /usr/share/man/man1/vellacorde-monitor.1.gz \
    /usr/share/doc/vellacorde/copyright /usr/share/doc/vellacorde/changelog.gz \
    /usr/share/doc/vellacorde/protocol.md.gz /usr/share/doc/vellacorde/event.md.gz \
    /usr/share/doc/vellacorde/sample-event.csv \
    /usr/lib/udev/rules.d/60-vellacorde-tower.rules; do
  grep -qx -- "$want" <<<"$files" || fail "missing $want"
done
for size in 16 32 48 64 128 256; do
  grep -qx -- "/usr/share/icons/hicolor/${size}x${size}/apps/vellacorde.png" <<<"$files" || fail "missing icon $size"
done
# Nothing of the build tree: no tests, benchmarks or the asset generator.
if grep -E 'test|bench|assetgen|\.a$|/include/' <<<"$files"; then fail "build-tree files in the package"; fi

[ "$(dpkg-deb -f "$deb" Package)" = vellacorde ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
# Computed from the programs by dpkg-shlibdeps, except the two the console loads at run time.
for lib in qt6-qpa-plugins libqt6widgets6 libsdl2-2.0-0 libsdl2-mixer-2.0-0 libc6 'libstdc\+\+6'; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# Each output is taken whole before it is searched: with pipefail, a grep -q that stops at its first match
# can fail the pipeline on the writer's SIGPIPE.
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/org.vellacorde.Console.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vellacorde.Console.metainfo.xml" >/dev/null
# SDL and SDL_mixer come by hand in Depends because the console loads them by name rather than linking them
# (linked, they would be loaded before the window shows): each name it loads must be one its package installs.
needed=$(objdump -p "$root/usr/bin/vellacorde" | awk '$1 == "NEEDED" {print $2}')
names=$(strings "$root/usr/bin/vellacorde")
for pair in libsdl2-2.0-0:libSDL2-2.0.so.0 libsdl2-mixer-2.0-0:libSDL2_mixer-2.0.so.0; do
  package=${pair%%:*} soname=${pair#*:}
  if grep -qxF "$soname" <<<"$needed"; then fail "the console is linked against $soname"; fi
  grep -qxF "$soname" <<<"$names" || fail "the console names no $soname to load"
  if dpkg-query -W "$package" >/dev/null 2>&1; then
    grep -q "/${soname//./\\.}\$" <<<"$(dpkg -L "$package")" || fail "$package installs no $soname"
  fi
done
grep -q 'TAG+="uaccess"' "$root/usr/lib/udev/rules.d/60-vellacorde-tower.rules" || fail "udev rule lacks uaccess"
grep -q 'SYMLINK+=' "$root/usr/lib/udev/rules.d/60-vellacorde-tower.rules" || fail "udev rule makes no link"
# Compressed as Debian wants (-9n: no name or time inside, so the same sources make the same bytes), and
# they read without a warning.
for page in vellacorde vellacorde-monitor; do
  gz=$root/usr/share/man/man1/$page.1.gz
  file -b "$gz" | grep -q 'max compression' || fail "$page.1.gz is not gzip -9: $(file -b "$gz")"
  [ "$(od -An -tu4 -j4 -N4 "$gz" | tr -d ' ')" = 0 ] || fail "$page.1.gz carries a time"
  out=$(MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null) || fail "man $page"
  [ -z "$out" ] || fail "man $page: $out"
  if zgrep -q '@[A-Z_]*@' "$gz"; then fail "$page.1 has a placeholder left"; fi
done
# The documents are the tree's own, whole: the protocol and the event format compressed as the pages are, the
# sample match list as it is, for an operator to copy.
docs=$root/usr/share/doc/vellacorde
source=$(dirname "$0")/../../docs
for doc in protocol.md event.md; do
  file -b "$docs/$doc.gz" | grep -q 'max compression' || fail "$doc.gz is not gzip -9: $(file -b "$docs/$doc.gz")"
  [ "$(od -An -tu4 -j4 -N4 "$docs/$doc.gz" | tr -d ' ')" = 0 ] || fail "$doc.gz carries a time"
  zcat "$docs/$doc.gz" | cmp -s - "$source/$doc" || fail "$doc.gz is not docs/$doc"
done
cmp -s "$docs/sample-event.csv" "$source/sample-event.csv" || fail "sample-event.csv is not docs/sample-event.csv"
copyright=$root/usr/share/doc/vellacorde/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -q "^vellacorde ($version) " <<<"$(zcat "$root/usr/share/doc/vellacorde/changelog.gz" | sed -n 1p)" ||
  fail "the changelog's first entry is not this version"

# The menu entry's command, with the packaged program first on the path, answers --version.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.vellacorde.Console.desktop")
program=${exec_line%% *}
[ -x "$root/usr/bin/$program" ] || fail "Exec names $program, which the package does not hold"
PATH="$root/usr/bin:$PATH" "$program" --version | grep -qx "vellacorde $version" || fail "--version"

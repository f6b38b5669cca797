#!/usr/bin/env bash
# The README's Install commands, read out of its Install block, work as written on a clean copy of the tree:
# the build line, then the install (into a staging folder through DESTDIR, never onto this machine) and the
# Debian package. The line that installs the package onto the machine is not run; its file must be there.
set -euo pipefail
source_dir=$1
fail() { echo "readme_install: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/clone
mkdir "$clone"
# What a clone holds: the tracked files (and new ones not yet added), nothing a build left behind.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 -I{} sh -c \
    '[ -e "$1" ] && mkdir -p "$2/$(dirname "$1")" && cp -p "$1" "$2/$1" || true' _ {} "$clone")
else
  fail "$source_dir is not a git checkout"
fi
[ ! -e "$clone/build" ] || fail "the copy already has a build folder"

block=$(awk '/^## Install$/ {found = 1; next}
             found && /^```/ {fences++; if (fences == 2) exit; next}
             found && fences == 1 {print}' "$source_dir/README.md")
[ -n "$block" ] || fail "no command block under the README's Install heading"

# A line's commands: the line itself and, after "# or:", its alternative; each split at && outside brackets.
commands() {
  local line=$1 main alt=""
  main=${line%%#*}
  if [[ $line == *"# or:"* ]]; then alt=${line#*# or:}; fi
  for part in "$main" "$alt"; do
    awk -v text="$part" 'BEGIN {
      depth = 0; current = ""
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "(") depth++
        if (c == ")") depth--
        if (depth == 0 && substr(text, i, 4) == " && ") { print current; current = ""; i += 3; continue }
        current = current c
      }
      print current
    }'
  done | sed -e 's/^ *//' -e 's/ *$//' | grep -v '^$' || true
}

stage=$work/stage
ran=0
cd "$clone"
# The programs are compiled from scratch in the copy: where ccache is at hand it may save the compiler the work,
# without a word of the commands changing.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$clone
fi
while IFS= read -r line; do
  while IFS= read -r command; do
    case $command in
      "sudo apt install "*)
        # Installs onto the machine: only the package it names must be there.
        pattern=${command#sudo apt install }
        # shellcheck disable=SC2086
        set -- $pattern
        [ $# -eq 1 ] && [ -f "$1" ] || fail "'$command' finds no single package: $*"
        echo "readme_install: would run: $command ($1)"
        ;;
      "sudo cmake --install "*)
        echo "readme_install: running: ${command#sudo } (into DESTDIR=$stage)"
        DESTDIR=$stage bash -c "${command#sudo }" || fail "'$command' failed"
        ran=$((ran + 1))
        ;;
      sudo\ *)
        fail "a command of the Install block this test does not know how to run safely: $command"
        ;;
      *)
        echo "readme_install: running: $command"
        bash -c "$command" || fail "'$command' failed"
        ran=$((ran + 1))
        ;;
    esac
  done < <(commands "$line")
done <<<"$block"

[ "$ran" -ge 4 ] || fail "only $ran commands ran from the Install block"
for want in bin/vellacorde bin/vellacorde-monitor share/man/man1/vellacorde.1.gz \
    share/man/man1/vellacorde-monitor.1.gz share/doc/vellacorde/changelog.gz; do
  [ -e "$stage/usr/local/$want" ] || fail "the install put no $want under /usr/local"
done
echo "readme_install: every command of the Install block worked"

#!/usr/bin/env bash
# --list-towers finds the virtual tower a monitor makes, in the runtime folder and when named, and tells that a
# console holds it; with nothing to find it still ends with status 0.
set -euo pipefail
console=$1 monitor=$2
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime
link=$runtime/vellacorde-tower-test
"$monitor" --virtual "$link" >/dev/null &
monitor_pid=$!
console_pid=
trap 'kill $monitor_pid $console_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$runtime"' EXIT
for _ in $(seq 50); do [ -L "$link" ] && break; sleep 0.1; done

out=$("$console" --list-towers)
grep -qx "$link  virtual (/dev/pts/[0-9]*)  free" <<<"$out" || { echo "not listed as free: $out"; exit 1; }
named=$(mktemp -u /tmp/vellacorde-named-XXXXXX)
ln -s "$(readlink "$link")" "$named"
out=$("$console" --list-towers "$named"); rm -f "$named"
grep -q "^$named  virtual" <<<"$out" || { echo "named link not listed: $out"; exit 1; }

QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$console" --tower "$link" >/dev/null 2>&1 &
console_pid=$!
for _ in $(seq 100); do
  "$console" --list-towers | grep -q "^$link  virtual .*  in use by another program$" && exit 0
  sleep 0.1
done
echo "a console's tower is not shown as in use: $("$console" --list-towers)"
exit 1

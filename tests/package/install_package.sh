#!/usr/bin/env bash
# As root: the package installs on this machine, its menu entry's program runs from the path, and it removes
# cleanly. Skipped (77) for anyone else, and when the package is already installed from elsewhere.
set -euo pipefail
dir=$1 version=$2
[ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
if dpkg-query -W -f='${Status}' vellacorde 2>/dev/null | grep -q 'install ok installed'; then
  echo "vellacorde is installed already: skipped, to leave it as it is"; exit 77
fi
deb=$(ls "$dir"/vellacorde_"$version"_*.deb)
dpkg_retrying() {  # another package tool may hold the lock for a while
  for _ in $(seq 60); do
    if out=$(dpkg "$@" 2>&1); then return 0; fi
    grep -q 'lock' <<<"$out" || { echo "$out" >&2; return 1; }
    sleep 1
  done
  echo "$out" >&2; return 1
}
trap 'dpkg_retrying --purge vellacorde >/dev/null || true' EXIT
dpkg_retrying -i "$deb"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/org.vellacorde.Console.desktop)
env -i PATH=/usr/bin:/bin "${exec_line%% *}" --version | grep -qx "vellacorde $version"
[ -f /usr/share/icons/hicolor/48x48/apps/vellacorde.png ]
dpkg_retrying --purge vellacorde
trap - EXIT
[ ! -e /usr/bin/vellacorde ]

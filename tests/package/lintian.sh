#!/usr/bin/env bash
# The Debian package passes lintian without errors. Its warnings and notes are shown, and fail nothing.
set -euo pipefail
dir=$1 version=$2
deb=$(ls "$dir"/vellacorde_"$version"_*.deb)
# Run as root (as a container's tests are), lintian says it would rather not on stderr: that is no finding.
lintian --info --display-info --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)

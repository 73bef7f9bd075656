#!/bin/sh
# Runs a Windows test program under Wine (64-bit) in the Wine prefix $1, made on first use.
#
#   run_under_wine.sh <prefix> <program.exe> [arguments...]
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: the tests need neither, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=${WINE:-wine}

mkdir -p "$(dirname "$prefix")"
(
  # Two test runs at once make the prefix once.
  flock 9
  if [ ! -f "$prefix/.ready" ]; then
    rm -rf "$prefix"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.ready"
  fi
) 9>"$prefix.lock"

status=0
"$wine" "$@" || status=$?
# The prefix's wineserver lingers a few seconds after the program; it ends by itself.
exit "$status"

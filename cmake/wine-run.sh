#!/usr/bin/env bash
# Runs a Windows program under the private Wine prefix of the tests, at code page 1252 or 936:
#   wine-run.sh WINE_ROOT CODEPAGE PROGRAM.exe [ARGUMENTS...]
# Each code page gets its own prefix under WINE_ROOT. Without a DISPLAY it runs the program on an
# Xvfb of its own. Returns the program's exit status.
set -euo pipefail
root="$(realpath -m "$1")" codepage="$2"
shift 2
export WINE_ROOT="$root/cp$codepage"
# shellcheck source=wine-env.sh
. "$(dirname "$0")/wine-env.sh" "$codepage"

xvfb=""
stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
}
trap stop EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and names it on the descriptor.
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$displayfile")"
  rm -f "$displayfile"
fi
status=0
wine "$@" || status=$?
exit "$status"

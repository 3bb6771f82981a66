#!/usr/bin/env bash
# Quillmere.exe's display scaling under Wine and Xvfb at 96, 144 and 192 DPI, at code page 936.
# Wine takes the DPI from HKCU\Control Panel\Desktop\LogPixels when its wineserver starts, so the
# wineserver is restarted after each change. At each DPI dpi_driver.exe reads the program from
# outside (the DPI its window reports, every size of the definitions scaled by it, the longest
# location in its column, the menu's offset) and runs a latency test on the row of the longest
# location against the beacon stand-in, 100 ms away, whose fourteen finished lines must all show.
# Screenshots of the main window, the menu and the finished latency window go to
# ARTIFACTS/windows-<DPI>/.
#
# usage: wine_dpi_test.sh QUILLMERE.EXE DPI_DRIVER.EXE QUILL_BEACON WORK_FOLDER ARTIFACTS
# Exit status 77 (skipped) when not root or when network namespaces are not permitted here.
set -euo pipefail

exe=$(realpath "$1")
driver=$(realpath "$2")
beacon=$(realpath "$3")
work=$(realpath -m "$4")
artifacts=$(realpath -m "$5")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../tools/netns/lib.sh
source "$here/../../tools/netns/lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for network namespaces"; exit 77; }
qm_netns_check || { echo "SKIP: network namespaces are not available"; exit 77; }

export WINE_ROOT="$work/wine-dpi"
# shellcheck source=../../cmake/wine-env.sh
. "$here/../../cmake/wine-env.sh" 936
# shellcheck source=wine_session.sh
. "$here/wine_session.sh"
wine_session_start

failures=0
row=4 # wus, 美国加利福尼亚: the longest location
for dpi in 96 144 192; do
  started=$(date +%s%N)
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  qm_in_prog wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >/dev/null 2>&1
  qm_in_prog wineserver -k 2>/dev/null || true
  qm_in_prog wineserver -w 2>/dev/null || true

  shots="$QM_WORKDIR/shots-$dpi"
  mkdir -p "$shots"
  QM_BEACON_BIN="$beacon" qm_beacon_start --delay-ms 100 --max-seconds 60
  echo "--- $dpi DPI"
  qm_in_prog wine "$driver" "$(winpath "$exe")" "$(winpath "$shots")" "$dpi" "$row" ||
    { echo "FAIL: at $dpi DPI" >&2; failures=$((failures + 1)); }
  qm_beacon_stop
  probes=$(grep -c . "$QM_BEACON_LOG" || true)
  [ "$probes" -eq 10 ] ||
    { echo "FAIL: the beacon saw $probes datagrams at $dpi DPI" >&2; failures=$((failures + 1)); }

  mkdir -p "$artifacts/windows-$dpi"
  for shot in "$shots"/*.bmp; do
    [ -e "$shot" ] || continue
    convert "$shot" "$artifacts/windows-$dpi/$(basename "$shot" .bmp).png"
  done
  echo "$dpi DPI took $((($(date +%s%N) - started) / 1000000)) ms"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"

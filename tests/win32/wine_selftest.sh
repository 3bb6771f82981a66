#!/usr/bin/env bash
# The self-test bundle under Wine and Xvfb at one code page, as a maintainer runs it on Windows:
# the zip unpacked into a folder of its own, and its selftest.exe run with --throwaway-machine (the
# prefix is thrown away). What only Wine needs is arranged here, and nothing else:
#   - the code page: a prefix of its own (cmake/wine-env.sh);
#   - the links of the link tests, made on the Unix side, since Wine 8 makes none
#     (QUILLMERE_LINK_FIXTURE; the layout is tests/selftest/link_fixture.h's);
#   - a network namespace where the data centres' names lead to the beacon stand-in in a namespace
#     of its own (tools/netns/lib.sh), which QUILLMERE_SELFTEST_BEACON=1 tells selftest.exe; the
#     beacon's log must show ten 16-byte probes from port 3075 for each check that probes;
#   - a stand-in browser, first in the Unix PATH where Wine's explorer.exe looks for one, that
#     records what it is given (QUILLMERE_BROWSER_RECORD);
#   - the DPI, set through the registry with the wineserver restarted: at each DPI given, the
#     display scaling once more, and the scenarios that click and key by the program's pixels.
# Under Wine exactly the checks that only Windows' file systems can make are skipped; any other
# skip fails the test. Screenshots (PNG) and the reports go to ARTIFACTS/cp<CODEPAGE>/.
#
# usage: wine_selftest.sh CODEPAGE BUNDLE.ZIP QUILL_BEACON WORK_FOLDER ARTIFACTS [DPI...]
# Without root or network namespaces the bundle runs without the beacon, and the checks that
# probe are skipped.
set -euo pipefail

codepage=$1
bundle_zip=$(realpath "$2")
beacon=$(realpath "$3")
work=$(realpath -m "$4")/cp$codepage
artifacts=$(realpath -m "$5")/cp$codepage
shift 5
dpis=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The checks that Wine's file system cannot make: it keeps no creation time and no access rules
# that are set.
wine_only_skips=("file layer: the creation time kept" "file layer: the file's own access rules kept")

# A new prefix each run: nothing that an earlier run left in its registry or folders counts.
rm -rf "$work/bundle" "$work/links" "$work/bin" "$work/opened" "$work/wine/prefix" "$artifacts"
mkdir -p "$work/bundle" "$work/bin" "$artifacts"
python3 -m zipfile -e "$bundle_zip" "$work/bundle"

# The prefix is made outside the namespaces; its wineserver is gone before the test starts one
# inside, since the wineserver owns the programs' sockets.
export WINE_ROOT="$work/wine"
# shellcheck source=../../cmake/wine-env.sh
. "$here/../../cmake/wine-env.sh" "$codepage"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

with_beacon=0
# shellcheck source=../../tools/netns/lib.sh
source "$here/../../tools/netns/lib.sh"
if [ "$(id -u)" -eq 0 ] && qm_netns_check; then
  # shellcheck source=wine_session.sh
  . "$here/wine_session.sh"
  wine_session_start
  with_beacon=1
  run() { qm_in_prog "$@"; }
else
  echo "no network namespaces here (root needed): the checks that probe are skipped"
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb=$!
  trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$displayfile")"
  rm -f "$displayfile"
  run() { "$@"; }
fi

# The folders with links.
links="$work/links"
games="$links/profile/Documents/My Games/Rainbow Six - Siege"
mkdir -p "$games/real" "$games/zfile-link" "$links/system" "$links/linked-home" \
  "$links/linked-documents"
for file in "$games/real/GameSettings.ini" "$links/system/GameSettings.ini" \
  "$links/system/other.ini"; do
  printf '[ONLINE]\r\n' >"$file"
done
ln -s "$links/system" "$games/folder-link"
ln -s "$links/system/other.ini" "$games/zfile-link/GameSettings.ini"
ln -s "$links/linked-documents" "$links/linked-home/Documents"
export QUILLMERE_LINK_FIXTURE
QUILLMERE_LINK_FIXTURE=$(winpath "$links")

# The stand-in browser.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
export QUILLMERE_BROWSER_RECORD
QUILLMERE_BROWSER_RECORD=$(winpath "$work/opened")

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

set_dpi() {
  run wineserver -k 2>/dev/null || true
  run wineserver -w 2>/dev/null || true
  run wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >/dev/null 2>&1
  run wineserver -k 2>/dev/null || true
  run wineserver -w 2>/dev/null || true
}

# selftest NAME OPTIONS...: one run of selftest.exe; its output and report are kept as NAME.
selftest() {
  local name=$1 status=0 beacon_checks probes
  shift
  local shots="$work/shots-$name"
  rm -rf "$shots" && mkdir -p "$shots"
  local options=(--shots "$(winpath "$shots")" "$@")
  local arranged=0
  if [ "$with_beacon" -eq 1 ]; then
    QM_BEACON_BIN="$beacon" qm_beacon_start --delay-ms 20 --max-seconds 900
    arranged=1
  fi
  local started=$SECONDS
  QUILLMERE_SELFTEST_BEACON=$arranged run wine "$work/bundle/selftest.exe" "${options[@]}" \
    </dev/null >"$work/$name.log" 2>&1 || status=$?
  tr -d '\r' <"$work/$name.log"
  echo "selftest.exe ($name) took $((SECONDS - started)) s"
  cp "$work/bundle/selftest-report.txt" "$artifacts/selftest-report-$name.txt"
  [ "$status" -eq 0 ] || {
    fail "selftest.exe ($name) ended with status $status"
    tr -d '\r' <"$work/bundle/selftest-report.txt"
  }
  if [ "$with_beacon" -eq 1 ]; then
    qm_beacon_stop
    beacon_checks=$(tr -d '\r' <"$work/$name.log" |
      grep -cE '^Quillmere.exe: (latency test|display scaling at [0-9]+ DPI): (passed|failed)$' ||
      true)
    probes=$(grep -c . "$QM_BEACON_LOG" || true)
    [ "$probes" -eq $((10 * beacon_checks)) ] ||
      fail "the beacon saw $probes datagrams for $beacon_checks checks that probe ($name)"
    awk -v prog="$QM_PROG_ADDR" '$2 != prog ":3075" || $3 != 16 { bad = 1 } END { exit bad }' \
      "$QM_BEACON_LOG" || fail "probes not all 16 bytes from port 3075: $(cat "$QM_BEACON_LOG")"
  fi
  local shot
  for shot in "$shots"/*.bmp; do
    [ -e "$shot" ] || continue
    mkdir -p "$artifacts/$name"
    convert "$shot" "$artifacts/$name/$(basename "$shot" .bmp).png"
  done
}

set_dpi 96
selftest all --throwaway-machine
# Exactly the checks that Wine cannot make were skipped.
[ "$with_beacon" -eq 1 ] ||
  wine_only_skips+=("Quillmere.exe: latency test")
skipped=$(tr -d '\r' <"$work/all.log" | sed -n 's/^\(.*\): skipped (.*)$/\1/p' | sort)
expected=$(printf '%s\n' "${wine_only_skips[@]}" | sort)
[ "$skipped" = "$expected" ] || fail "skipped under Wine: ${skipped//$'\n'/; } (expected: ${expected//$'\n'/; })"
grep -qxF "$(sed -n 's/.*kHomePage = "\(.*\)";/\1/p' "$here/../../regions/main_window.h")" \
  "$work/opened" 2>/dev/null || fail "the stand-in browser was not given the home page"

for dpi in "${dpis[@]}"; do
  set_dpi "$dpi"
  selftest "dpi-$dpi" --throwaway-machine --only "Quillmere.exe: display scaling" \
    --only "Quillmere.exe: loop-back" --only "Quillmere.exe: lock from the keyboard"
  [ "$(tr -d '\r' <"$work/dpi-$dpi.log" | grep -c ': passed$')" -eq 3 ] ||
    fail "not every check passed at $dpi DPI"
done
[ "${#dpis[@]}" -eq 0 ] || set_dpi 96

[ "$failures" -eq 0 ] || exit 1
echo "PASS: cp$codepage"

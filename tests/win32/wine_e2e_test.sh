#!/usr/bin/env bash
# Quillmere.exe end to end under Wine and Xvfb, at one code page (936 or 1252), driven by
# e2e_driver.exe under the same wineserver. Everything runs in the program's network namespace of
# tools/netns/lib.sh, where the QoS names resolve to the beacon stand-in in its own namespace:
#   - the region lock on a scratch home with two accounts (and one folder without settings),
#   - the refusal of the loop-back row,
#   - the latency test: ten 16-byte probes from port 3075 to the beacon, ten replies, the summary,
#   - Esc closes the main window with exit status 0 (every scenario ends that way).
# Screenshots of the main window, the menu and a finished latency window go to ARTIFACTS.
#
# usage: wine_e2e_test.sh CODEPAGE QUILLMERE.EXE E2E_DRIVER.EXE QUILL_BEACON WORK_FOLDER ARTIFACTS
# Exit status 77 (skipped) when not root or when network namespaces are not permitted here.
set -euo pipefail

codepage=$1
exe=$(realpath "$2")
driver=$(realpath "$3")
beacon=$(realpath "$4")
work=$(realpath -m "$5")
artifacts=$(realpath -m "$6")/cp$codepage
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lib="$here/../../tools/netns/lib.sh"
# shellcheck source=../../tools/netns/lib.sh
source "$lib"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for network namespaces"; exit 77; }
qm_netns_check || { echo "SKIP: network namespaces are not available"; exit 77; }

# The prefix is made outside the namespaces; its wineserver is gone before the test starts one
# inside, since the wineserver owns the program's sockets.
export WINE_ROOT="$work/wine-e2e/cp$codepage"
# shellcheck source=../../cmake/wine-env.sh
. "$here/../../cmake/wine-env.sh" "$codepage"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

qm_netns_setup
qm_on_cleanup "wineserver -k 2>/dev/null; wineserver -w 2>/dev/null"

# Xvfb picks a free display itself, so parallel runs of other tests cannot take the same one.
qm_in_prog_bg Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$QM_WORKDIR/display"
for _ in $(seq 100); do [ -s "$QM_WORKDIR/display" ] && break; sleep 0.05; done
[ -s "$QM_WORKDIR/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$QM_WORKDIR/display")"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
mkdir -p "$artifacts"
shots="$QM_WORKDIR/shots"
mkdir -p "$shots"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
drive() { qm_in_prog wine "$driver" "$(winpath "$exe")" "$(winpath "$shots")" "$@"; }

# The lock: two accounts with settings, one folder without; row 11 is wja.
home="$QM_WORKDIR/home"
games="$home/Documents/My Games/Rainbow Six - Siege"
mkdir -p "$games/{A1B2C3D4-0000-0000-0000-000000000001}" "$games/second account" "$games/empty"
printf '[ONLINE]\r\nDataCenterHint=eus\r\nOther=1\r\n' \
  >"$games/{A1B2C3D4-0000-0000-0000-000000000001}/GameSettings.ini"
printf '[DISPLAY]\nWidth=800\n' >"$games/second account/GameSettings.ini"
drive lock "$(winpath "$home")" 11 "{A1B2C3D4-0000-0000-0000-000000000001}" "second account" ||
  fail "lock"
[ ! -e "$games/empty/GameSettings.ini" ] || fail "a folder without settings got a file"
grep -q '^Width *= *800' "$games/second account/GameSettings.ini" || fail "another key was lost"

drive refuse || fail "loop-back refusal"

# The latency test against the beacon stand-in (row 6 is neu), 20 ms away.
QM_BEACON_BIN="$beacon" qm_beacon_start --delay-ms 20 --max-seconds 120
drive latency 6 || fail "latency test"
qm_beacon_stop
probes=$(grep -c . "$QM_BEACON_LOG" || true)
[ "$probes" -eq 10 ] || fail "the beacon saw $probes datagrams, not 10"
awk -v prog="$QM_PROG_ADDR" '$2 != prog ":3075" || $3 != 16 { bad = 1 } END { exit bad }' \
  "$QM_BEACON_LOG" || fail "probes not all 16 bytes from port 3075: $(cat "$QM_BEACON_LOG")"

for shot in "$shots"/*.bmp; do
  [ -e "$shot" ] || continue
  name=$(basename "$shot" .bmp)
  if command -v convert >/dev/null; then
    convert "$shot" "$artifacts/$name.png"
  else
    cp "$shot" "$artifacts/"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS: cp$codepage"

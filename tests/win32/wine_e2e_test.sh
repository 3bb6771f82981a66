#!/usr/bin/env bash
# Quillmere.exe end to end under Wine and Xvfb, at one code page (936 or 1252), driven by
# e2e_driver.exe under the same wineserver. Everything runs in the program's network namespace of
# tools/netns/lib.sh, where the QoS names resolve to the beacon stand-in in its own namespace:
#   - the region lock, every settings file checked byte for byte: a home folder with a Chinese name
#     and accounts of every kind (one named outside GBK, one without settings, a read-only one, one
#     held open by another program throughout, one held for a moment), and the shell's Documents
#     folder redirected elsewhere (through HKCU User Shell Folders, as OneDrive does), reached
#     through a link, or the only one with accounts,
#   - the refusal of the loop-back row,
#   - the latency test: ten 16-byte probes from port 3075 to the beacon, ten replies, the summary,
#   - the lock from the keyboard alone: rows selected with Home and Down, the menu opened with the
#     menu key and with Shift+F10 at the row, the entry chosen with Down and Enter,
#   - 关于 with an explorer.exe planted beside Quillmere.exe: the planted one never runs, and the
#     address reaches the desktop's browser (a recording xdg-open, through Wine's explorer),
#   - Esc closes the main window with exit status 0 (every scenario ends that way).
# Screenshots of the main window, the menu and a finished latency window go to ARTIFACTS.
#
# usage: wine_e2e_test.sh CODEPAGE QUILLMERE.EXE E2E_DRIVER.EXE QUILL_BEACON WORK_FOLDER ARTIFACTS
#                         PLANTED_PROGRAM.EXE
# Exit status 77 (skipped) when not root or when network namespaces are not permitted here.
set -euo pipefail

codepage=$1
exe=$(realpath "$2")
driver=$(realpath "$3")
beacon=$(realpath "$4")
work=$(realpath -m "$5")
artifacts=$(realpath -m "$6")/cp$codepage
planted=$(realpath "$7")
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
# shellcheck source=wine_session.sh
. "$here/wine_session.sh"
wine_session_start

mkdir -p "$artifacts"
shots="$QM_WORKDIR/shots"
mkdir -p "$shots"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
drive() { qm_in_prog wine "$driver" "$(winpath "$exe")" "$(winpath "$shots")" "$@"; }

# The lock of row 11 (wja). Files hold kBefore; a written one holds kAfter, byte for byte.
before=$'[ONLINE]\r\nDataCenterHint=eus\r\nOther=1\r\n'
after=$'[ONLINE]\r\nDataCenterHint=wja\r\nOther=1\r\n'
games() { printf '%s/My Games/Rainbow Six - Siege' "$1"; }
account() {  # account DOCUMENTS NAME [CONTENT]: an account folder, with a settings file unless -
  mkdir -p "$(games "$1")/$2"
  [ "${3-$before}" = - ] || printf '%s' "${3-$before}" >"$(games "$1")/$2/GameSettings.ini"
}
expect_bytes() {  # expect_bytes DOCUMENTS NAME CONTENT
  local file
  file="$(games "$1")/$2/GameSettings.ini"
  [ "$(od -An -tx1 "$file")" = "$(printf '%s' "$3" | od -An -tx1)" ] || fail "$file: $(od -c "$file")"
}
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
shell_documents() {  # the shell's Documents folder (REG_EXPAND_SZ, as Windows keeps it)
  qm_in_prog wine reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
}
lock() {  # lock HOME ARGUMENTS...: the driver's lock of row 11
  local home=$1
  shift
  drive lock "$(winpath "$home")" 11 "$@" || fail "lock with home $home"
}

# A home with a Chinese name, accounts of every kind, and a OneDrive Documents with one more.
home="$QM_WORKDIR/张三"
onedrive="$QM_WORKDIR/张三/OneDrive/Documents"
korean='한국어 계정'
account "$home/Documents" "{A1B2C3D4-0000-0000-0000-000000000001}"
account "$home/Documents" "second account" $'[DISPLAY]\nWidth=800\n'
account "$home/Documents" empty -
account "$home/Documents" "$korean"
account "$home/Documents" read-only
chmod 444 "$(games "$home/Documents")/read-only/GameSettings.ini"
account "$home/Documents" held
account "$home/Documents" "briefly held"
account "$onedrive" "onedrive account"
shell_documents "$(winpath "$onedrive")"
# Wine lists a folder's entries sorted by name; the home's Documents comes first. The file held
# for a moment is written once it is let go (600 ms after the lock was chosen); the one held
# throughout fails after the two seconds of waiting.
lock "$home" "hold=$(winpath "$(games "$home/Documents")/held/GameSettings.ini")" \
  "brief=$(winpath "$(games "$home/Documents")/briefly held/GameSettings.ini")" \
  "ok:briefly held@0.5-3" error@1.8-5 error "ok:second account" \
  "ok:{A1B2C3D4-0000-0000-0000-000000000001}" "ok:$korean" "ok:onedrive account"
for name in "{A1B2C3D4-0000-0000-0000-000000000001}" "$korean" "briefly held"; do
  expect_bytes "$home/Documents" "$name" "$after"
done
expect_bytes "$home/Documents" "second account" $'[DISPLAY]\nWidth=800\n[ONLINE]\nDataCenterHint=wja\n'
expect_bytes "$home/Documents" read-only "$before"
expect_bytes "$home/Documents" held "$before"
expect_bytes "$onedrive" "onedrive account" "$after"
[ ! -e "$(games "$home/Documents")/empty/GameSettings.ini" ] || fail "a folder without settings got a file"
[ -z "$(find "$home" -name '.GameSettings.ini.*')" ] || fail "temporary files left: $(find "$home" -name '.GameSettings.ini.*')"

# Only the redirected Documents holds accounts.
home2="$QM_WORKDIR/home2"
mkdir -p "$home2"
account "$QM_WORKDIR/OneDrive2/Documents" "{redirected-only}"
shell_documents "$(winpath "$QM_WORKDIR/OneDrive2/Documents")"
lock "$home2" "ok:{redirected-only}"
expect_bytes "$QM_WORKDIR/OneDrive2/Documents" "{redirected-only}" "$after"

# The home's Documents is a link to the redirected one: each account once.
home3="$QM_WORKDIR/home3"
mkdir -p "$home3"
account "$QM_WORKDIR/OneDrive3/Documents" alpha
account "$QM_WORKDIR/OneDrive3/Documents" beta
ln -s "$QM_WORKDIR/OneDrive3/Documents" "$home3/Documents"
shell_documents "$(winpath "$QM_WORKDIR/OneDrive3/Documents")"
lock "$home3" ok:alpha ok:beta
expect_bytes "$QM_WORKDIR/OneDrive3/Documents" alpha "$after"
shell_documents '%USERPROFILE%\Documents'

drive refuse || fail "loop-back refusal"

# 关于 from a copy of the program with an explorer.exe planted beside it, and a recording xdg-open
# first in the Unix PATH, where Wine's explorer looks for the desktop's opener.
mkdir -p "$QM_WORKDIR/planted" "$QM_WORKDIR/bin"
cp "$exe" "$QM_WORKDIR/planted/Quillmere.exe"
cp "$planted" "$QM_WORKDIR/planted/explorer.exe"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$QM_WORKDIR/opened" >"$QM_WORKDIR/bin/xdg-open"
chmod +x "$QM_WORKDIR/bin/xdg-open"
PATH="$QM_WORKDIR/bin:$PATH" qm_in_prog wine "$driver" "$(winpath "$QM_WORKDIR/planted/Quillmere.exe")" \
  "$(winpath "$shots")" about || fail "the about entry"
[ ! -e "$QM_WORKDIR/planted/ran.txt" ] || fail "the planted explorer.exe ran: $(tr -d '\0' <"$QM_WORKDIR/planted/ran.txt")"
home_page=$(sed -n 's/.*kHomePage = "\(.*\)";/\1/p' "$here/../../regions/main_window.h")
grep -qxF "$home_page" "$QM_WORKDIR/opened" 2>/dev/null ||
  fail "the browser was not given $home_page: $(cat "$QM_WORKDIR/opened" 2>/dev/null)"

# The latency test against the beacon stand-in (row 6 is neu), 20 ms away.
QM_BEACON_BIN="$beacon" qm_beacon_start --delay-ms 20 --max-seconds 120
drive latency 6 || fail "latency test"
qm_beacon_stop
probes=$(grep -c . "$QM_BEACON_LOG" || true)
[ "$probes" -eq 10 ] || fail "the beacon saw $probes datagrams, not 10"
awk -v prog="$QM_PROG_ADDR" '$2 != prog ":3075" || $3 != 16 { bad = 1 } END { exit bad }' \
  "$QM_BEACON_LOG" || fail "probes not all 16 bytes from port 3075: $(cat "$QM_BEACON_LOG")"

# Every command from the keyboard: the lock of row 1 from the menu key, then of row 2 (cus) from
# Shift+F10, with the rows selected by Home and Down.
home4="$QM_WORKDIR/home4"
account "$home4/Documents" keys
drive keyboard "$(winpath "$home4")" keys || fail "the lock from the keyboard"
expect_bytes "$home4/Documents" keys $'[ONLINE]\r\nDataCenterHint=cus\r\nOther=1\r\n'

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

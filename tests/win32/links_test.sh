#!/usr/bin/env bash
# The lock in the signed-in user's folders when they hold links (made here on the Unix side, since
# Wine 8 makes none itself): win32_tests' TheLockFollowsNoLinkInTheSignedInUsersFolders, which
# skips itself without them.
#
# usage: links_test.sh WIN32_TESTS.EXE WINE_ROOT
set -euo pipefail
tests=$(realpath "$1")
root=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fixture=$(mktemp -d /tmp/quillmere-links-XXXXXX)
trap 'rm -rf "$fixture"' EXIT
games="$fixture/profile/Documents/My Games/Rainbow Six - Siege"
mkdir -p "$games/real" "$games/zfile-link" "$fixture/system"
for file in "$games/real/GameSettings.ini" "$fixture/system/GameSettings.ini" \
  "$fixture/system/other.ini"; do
  printf '[ONLINE]\r\n' >"$file"
done
ln -s "$fixture/system" "$games/folder-link"
ln -s "$fixture/system/other.ini" "$games/zfile-link/GameSettings.ini"

output=$(QUILLMERE_LINK_FIXTURE="Z:${fixture//\//\\}" "$here/../../cmake/wine-run.sh" "$root" 1252 \
  "$tests" --gtest_filter='SessionUserTest.TheLockFollowsNoLink*' 2>&1) || {
  echo "$output"
  exit 1
}
echo "$output" | grep -v '^\[message\]'
if ! grep -q '^\[  PASSED  \] 1 test' <<<"$output" || grep -q SKIPPED <<<"$output"; then
  echo "FAIL: the test did not run"
  exit 1
fi
[ "$(cat "$fixture/system/other.ini")" = $'[ONLINE]\r' ] || { echo "FAIL: written through a link"; exit 1; }

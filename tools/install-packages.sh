#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing, and nothing when none is. Uses
# sudo when not run as root. Used by tools/install-deps.sh, tools/install-bench-deps.sh and
# tools/install-windows-deps.sh.
#   usage: install-packages.sh [--update] PACKAGE...
#   --update  refresh the package lists even when nothing is missing (after a new architecture)
# When another apt run (an unattended upgrade, a second install script) holds the package
# manager's locks, it waits up to APT_LOCK_WAIT seconds (default 600) instead of failing.
set -euo pipefail

update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && [ "$update" -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
lock_wait=${APT_LOCK_WAIT:-600}

apt_get() {
  $sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C \
    apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@"
}

# apt-get waits for dpkg's lock by itself (DPkg::Lock::Timeout), but `apt-get update` does not wait
# for the package lists' lock: try again while another run holds it.
update_lists() {
  local deadline=$((SECONDS + lock_wait)) output waiting=0
  while ! output=$(apt_get update -qq 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$output" || [ "$SECONDS" -ge "$deadline" ]; then
      printf '%s\n' "$output" >&2
      return 1
    fi
    if [ "$waiting" -eq 0 ]; then
      echo "Waiting for another apt run to release the package lists (up to ${lock_wait} s)"
      waiting=1
    fi
    sleep 2
  done
  [ -z "$output" ] || printf '%s\n' "$output" >&2
}

echo "Installing: ${missing[*]}"
update_lists
[ "${#missing[@]}" -eq 0 ] && exit 0
# With their recommendations: Xvfb needs xfonts-base for its default font, and Wine draws its
# title buttons with fonts-wine, both only recommended.
apt_get install -y -qq "${missing[@]}"

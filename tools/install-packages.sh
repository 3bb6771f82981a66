#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing, and nothing when none is. Uses
# sudo when not run as root. Used by tools/install-deps.sh, tools/install-bench-deps.sh and
# tools/install-windows-deps.sh.
#   usage: install-packages.sh [--update] PACKAGE...
#   --update  refresh the package lists even when nothing is missing (after a new architecture)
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
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
[ "${#missing[@]}" -eq 0 ] && exit 0
# With their recommendations: Xvfb needs xfonts-base for its default font, and Wine draws its
# title buttons with fonts-wine, both only recommended.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"

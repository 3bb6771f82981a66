#!/usr/bin/env bash
# Installs the Debian 12 packages that cross-building Quillmere.exe and making its release (signed
# with osslsigncode; openssl makes the release test's certificate) need, and with `wine` as the
# first argument also those that run it and its tests under Wine (and the host compiler, network
# namespaces and image conversion of the end-to-end scenarios). Only missing packages are
# installed; uses sudo when not run as root.
set -euo pipefail

packages=(cmake ninja-build python3 g++-mingw-w64-i686 binutils-mingw-w64-i686 libgtest-dev
  osslsigncode openssl)
wine=0
if [ "${1:-}" = "wine" ]; then
  wine=1
  # fonts-wine is a recommendation of wine that draws the title buttons; install it explicitly.
  packages+=(wine wine32:i386 wine64 fonts-wine xvfb xdotool fonts-wqy-microhei locales
    g++ iproute2 util-linux imagemagick)
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ "$wine" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  need_update=1
fi

# With a new architecture the package lists are refreshed even when nothing is missing.
exec "$(dirname "$0")/install-packages.sh" ${need_update:+--update} "${packages[@]}"

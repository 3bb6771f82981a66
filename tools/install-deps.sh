#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quillmere need, and only
# those that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-translations-l10n
  xvfb xfonts-base xauth xdotool x11-utils xclip imagemagick openbox fonts-wqy-microhei
  iproute2 util-linux procps python3
  python3-pyatspi dbus-daemon at-spi2-core
  clang libclang-rt-14-dev llvm
)
[ "$#" -gt 0 ] && packages+=("$@")

exec "$(dirname "$0")/install-packages.sh" "${packages[@]}"

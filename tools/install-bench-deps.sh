#!/usr/bin/env bash
# Installs the Debian 12 packages that `make bench` needs on top of the build and test packages
# (tools/install-deps.sh), and only those that are missing. Uses sudo when not run as root.
#   nmap                nping, the latency tool a user would pick
#   tcpdump             wire timestamps of every probe and answer in the program's namespace
#   strace              the program's own send and receive times, for the responsiveness figure
#   libxcb-damage0-dev  bench/first_paint watches the first drawing into the main window
#   time                /usr/bin/time
# and, through tools/install-windows-deps.sh, the cross compiler and Wine with its helpers, for
# the Windows rows (Quillmere.exe under Wine).
set -euo pipefail

"$(dirname "$0")/install-windows-deps.sh" wine

packages=(nmap tcpdump strace libxcb-damage0-dev time binutils)
[ "$#" -gt 0 ] && packages+=("$@")

exec "$(dirname "$0")/install-packages.sh" "${packages[@]}"

#!/usr/bin/env bash
# `make bench`: runs bench/run_bench.py inside the two network namespaces of tools/netns/lib.sh
# (root; sudo when not root) on the programs `make bench` built: the Linux build in BUILD_DIR and
# the bench's Windows cross build in WINDOWS_BUILD_DIR (Quillmere.exe and bench/windows, run under
# Wine). Prints the table and writes docs/performance.md. About seven minutes.
#
#   bench/run_bench.sh [BUILD_DIR] [OUTPUT_MD] [WINDOWS_BUILD_DIR] [run_bench.py options...]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/linux}
output=${2:-$root/docs/performance.md}
windows=${3:-$root/build/bench-windows}
shift $(($# < 3 ? $# : 3))
mkdir -p "$(dirname "$output")"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Debian's python3 carries python3-pyatspi (quill_e2e.py drives the program through it).
$sudo timeout 900 "$root/bench/bench_session.sh" -- /usr/bin/python3 "$root/bench/run_bench.py" \
  "$build" "$output" "$root/artifacts/bench" --windows "$windows" "$@"

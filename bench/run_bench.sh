#!/usr/bin/env bash
# `make bench`: builds the program and the benchmark helpers, then runs bench/run_bench.py inside
# the two network namespaces of tools/netns/lib.sh (root; sudo when not root). Prints the table and
# writes docs/performance.md. About four minutes.
#
#   bench/run_bench.sh [BUILD_DIR] [OUTPUT_MD]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/linux}
output=${2:-$root/docs/performance.md}
mkdir -p "$(dirname "$output")"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Debian's python3 carries python3-pyatspi (quill_e2e.py drives the program through it).
$sudo timeout 900 "$root/bench/bench_session.sh" -- /usr/bin/python3 "$root/bench/run_bench.py" \
  "$build" "$output" "$root/artifacts/bench"

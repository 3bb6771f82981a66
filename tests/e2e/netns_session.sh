#!/usr/bin/env bash
# Runs an end-to-end driver outside, with the program's network namespace (and optionally the
# beacon stand-in) ready for it: builds the two namespaces of tools/netns/lib.sh, starts the beacon
# in its own with the given options, then runs COMMAND here (not inside a namespace) with
#   QM_NS_PROG      the namespace the driver starts the program in (ip netns exec QM_NS_PROG ...)
#   QM_BEACON_LOG   the beacon's log (empty without --beacon)
#   QM_BEACON_ADDR, QM_PROG_ADDR
# and removes everything afterwards, whatever happens.
#
#   netns_session.sh [--beacon QUILL_BEACON [BEACON-OPTION...]] -- COMMAND [ARG...]
#
# Exit status: the command's; 77 (skipped) when not root or network namespaces are not permitted.
set -euo pipefail

lib="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools/netns" && pwd)/lib.sh"
# shellcheck source-path=SCRIPTDIR source=../../tools/netns/lib.sh
source "$lib"

beacon_bin=""
beacon_args=()
if [ "${1:-}" = --beacon ]; then
  beacon_bin=$2
  shift 2
fi
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
  beacon_args+=("$1")
  shift
done
[ "${1:-}" = -- ] || { echo "usage: $0 [--beacon BIN [OPTION...]] -- COMMAND..." >&2; exit 2; }
shift

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root for network namespaces"
  exit 77
fi
qm_netns_check || { echo "SKIP: network namespaces are not available"; exit 77; }
qm_netns_setup

if [ -n "$beacon_bin" ]; then
  QM_BEACON_BIN=$beacon_bin qm_beacon_start "${beacon_args[@]}"
fi

export QM_NS_PROG QM_BEACON_LOG QM_BEACON_ADDR QM_PROG_ADDR
status=0
"$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# Runs one command inside a fresh program namespace, with the beacon stand-in answering for every
# QoS host of the region table, and removes everything afterwards. Needs root.
#
#   tools/netns/run.sh [--beacon PATH] [--no-beacon] [--save-log FILE] [BEACON-OPTION...] \
#       -- COMMAND [ARG...]
#
# BEACON-OPTIONs are passed to quill-beacon (--delay-ms D, --duplicates K, --drop LIST, --silent,
# --max-seconds S). The beacon listens on 192.0.2.1:3075; the command runs as 192.0.2.2 and sees
# QM_BEACON_LOG, the path of the beacon's log. The exit status is the command's, or 77 when network
# namespaces cannot be used here.
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

usage() {
  sed -n '5,6p' "${BASH_SOURCE[0]}" | sed 's/^#  *//' >&2
  exit 2
}

beacon_bin=${QM_BEACON_BIN:-$QM_NETNS_LIB_DIR/../../build/linux/tools/beacon/quill-beacon}
use_beacon=1
save_log=""
beacon_args=()
while [ "$#" -gt 0 ]; do
  case $1 in
    --) shift; break ;;
    --beacon) [ "$#" -ge 2 ] || usage; beacon_bin=$2; shift 2 ;;
    --no-beacon) use_beacon=0; shift ;;
    --save-log) [ "$#" -ge 2 ] || usage; save_log=$2; shift 2 ;;
    --silent) beacon_args+=("$1"); shift ;;
    --*) [ "$#" -ge 2 ] || usage; beacon_args+=("$1" "$2"); shift 2 ;;
    *) usage ;;
  esac
done
[ "$#" -gt 0 ] || usage

qm_netns_check || exit 77
qm_netns_setup
if [ "$use_beacon" -eq 1 ]; then
  QM_BEACON_BIN=$beacon_bin
  qm_beacon_start "${beacon_args[@]}"
fi

status=0
export QM_BEACON_LOG
qm_in_prog "$@" || status=$?
qm_beacon_stop
if [ -n "$save_log" ] && [ -n "$QM_BEACON_LOG" ]; then
  cp "$QM_BEACON_LOG" "$save_log"
fi
exit "$status"

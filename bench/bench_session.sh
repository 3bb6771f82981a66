#!/usr/bin/env bash
# Builds the two network namespaces of tools/netns/lib.sh (beacon 192.0.2.1, program 192.0.2.2),
# runs COMMAND here with their names in the environment, and removes everything afterwards:
#   QM_NS_BEACON, QM_NS_PROG   the namespaces (ip netns exec NAME ...)
#   QM_NETNS_ETC               the folder whose hosts, resolv.conf and nsswitch.conf the program's
#                              namespace sees (read at every `ip netns exec`)
#   QM_WORKDIR                 a scratch folder removed at the end
#
#   bench/bench_session.sh -- COMMAND [ARG...]
# Exit status: the command's; 77 when not root or network namespaces are not permitted.
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=../tools/netns/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/netns/lib.sh"

[ "${1:-}" = -- ] || { echo "usage: $0 -- COMMAND [ARG...]" >&2; exit 2; }
shift
qm_netns_check || exit 77
qm_netns_setup
QM_NETNS_ETC=/etc/netns/$QM_NS_PROG
export QM_NS_BEACON QM_NS_PROG QM_NETNS_ETC QM_WORKDIR QM_BEACON_ADDR QM_PROG_ADDR
status=0
"$@" || status=$?
exit "$status"

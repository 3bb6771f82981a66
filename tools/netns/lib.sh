# shellcheck shell=bash disable=SC2034
# (The QM_* variables are read by the scripts that source this file.)
# Network namespaces for end-to-end tests and benchmarks (source this file; needs root).
#
# Two namespaces joined by a veth pair: the beacon's (192.0.2.1) and the program's (192.0.2.2).
# Inside the program's namespace every QoS host name of regions/region_table.h resolves to the
# beacon through its own hosts file; resolv.conf is empty and nsswitch looks at files only, so no
# lookup and no datagram leaves the machine. Port 3075 exists once in each namespace, so the
# program and the beacon can both bind it, and the program never hears its own probes.
#
#   source tools/netns/lib.sh
#   qm_netns_check || exit 77          # not root, or namespaces not permitted here
#   qm_netns_setup                     # also installs the cleanup trap
#   QM_BEACON_BIN=.../quill-beacon qm_beacon_start --delay-ms 40
#   qm_in_prog ./quillmere             # or qm_in_prog_bg for a background process
#   qm_beacon_stop; cat "$QM_BEACON_LOG"
#
# Every run has names of its own (qm-beacon-PID-N, qm-prog-PID-N), so runs can go in parallel.
# Setting QM_KEEP_WORKDIR=1 keeps the logs in $QM_WORKDIR after cleanup.

QM_BEACON_ADDR=192.0.2.1
QM_PROG_ADDR=192.0.2.2
QM_NETNS_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
QM_REGION_TABLE=${QM_REGION_TABLE:-$QM_NETNS_LIB_DIR/../../regions/region_table.h}

QM_NS_BEACON=""
QM_NS_PROG=""
QM_WORKDIR=""
QM_BEACON_PID=""
QM_BEACON_LOG=""
QM_BEACON_READY=""
QM_BEACON_STATUS=""
QM_LAST_PID=""
__qm_beacon_runs=0
__qm_bg_pids=()
__qm_cleanup_hooks=()
__qm_cleaned=0

__qm_say() { echo "netns: $*" >&2; }

# True while the process exists and has not yet exited (a zombie counts as gone).
__qm_alive() {
  local state
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

__qm_any_alive() {
  local pid
  for pid in "$@"; do __qm_alive "$pid" && return 0; done
  return 1
}

# Sends TERM to the given process ids, waits up to two seconds, then KILLs what is left.
__qm_stop_pids() {
  local pid tries
  [ "$#" -gt 0 ] || return 0
  kill -TERM "$@" 2>/dev/null || true
  for ((tries = 0; tries < 20; tries++)); do
    __qm_any_alive "$@" || return 0
    sleep 0.1
  done
  for pid in "$@"; do __qm_alive "$pid" && { kill -KILL "$pid" 2>/dev/null || true; }; done
  return 0
}

# Prints the QoS host names of the region table, one a line: the third field of every row, the
# loop-back address of row 0 left out. Reads the string literals, so layout changes do not matter.
qm_region_hosts() {
  local table=${1:-$QM_REGION_TABLE} hosts
  [ -r "$table" ] || { __qm_say "cannot read the region table $table"; return 1; }
  hosts=$(LC_ALL=C awk '
      /RegionTable/ { inside = 1 }
      inside {
        line = $0
        sub(/^[ \t]*\/\/.*$/, "", line)
        while (match(line, /"[^"]*"/)) {
          text = text substr(line, RSTART + 1, RLENGTH - 2)
          line = substr(line, RSTART + RLENGTH)
        }
        if ($0 ~ /;[ \t]*$/) inside = 0
      }
      END {
        n = split(text, rows, /\\r\\n/)
        for (i = 1; i <= n; i++) {
          split(rows[i], fields, "|")
          if (fields[3] != "" && fields[3] !~ /^[0-9.]+$/) print fields[3]
        }
      }' "$table")
  if [ -z "$hosts" ] || printf '%s\n' "$hosts" | grep -qvE '^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$'; then
    __qm_say "no usable host names in $table"
    return 1
  fi
  printf '%s\n' "$hosts"
}

# Returns 0 when this machine lets us build the namespaces; otherwise says why and returns 1.
qm_netns_check() {
  local probe="qm-check-$$-$RANDOM"
  if [ "$(id -u)" -ne 0 ]; then
    __qm_say "needs root"
    return 1
  fi
  if ! command -v ip >/dev/null; then
    __qm_say "needs ip (iproute2)"
    return 1
  fi
  if ! ip netns add "$probe" 2>/dev/null; then
    __qm_say "ip netns add is not permitted here"
    return 1
  fi
  if ! ip -n "$probe" link add qm-a type veth peer name qm-b 2>/dev/null; then
    ip netns delete "$probe" 2>/dev/null
    __qm_say "veth pairs are not permitted here"
    return 1
  fi
  ip netns delete "$probe"
}

# Removes namespaces left by runs that were killed before their cleanup (their process is gone).
__qm_sweep_stale() {
  local name pid
  while read -r name _; do
    [[ "$name" =~ ^qm-(beacon|prog)-([0-9]+)-[0-9]+$ ]] || continue
    pid=${BASH_REMATCH[2]}
    [ -e "/proc/$pid" ] && continue
    ip netns delete "$name" 2>/dev/null || true
    rm -rf "/etc/netns/$name"
  done < <(ip netns list 2>/dev/null)
}

# Writes the files that `ip netns exec` mounts over /etc inside the program's namespace.
__qm_write_etc() {
  local dir=$1 hosts host
  hosts=$(qm_region_hosts "$QM_REGION_TABLE") || return 1
  {
    echo "127.0.0.1 localhost"
    echo "::1 localhost ip6-localhost ip6-loopback"
    # The machine's own name stays local too (toolkits and Wine look it up).
    echo "127.0.1.1 $(uname -n)"
    while read -r host; do echo "$QM_BEACON_ADDR $host"; done <<<"$hosts"
  } >"$dir/hosts"
  : >"$dir/resolv.conf"
  # Only the hosts file answers: a resolver daemon (nss-resolve, mdns) would be reached through
  # a socket in the file system and look names up outside the namespace.
  if [ -e /etc/nsswitch.conf ]; then
    sed -E 's/^[[:space:]]*hosts:.*$/hosts: files/' /etc/nsswitch.conf >"$dir/nsswitch.conf"
    grep -qE '^hosts:' "$dir/nsswitch.conf" || echo "hosts: files" >>"$dir/nsswitch.conf"
  fi
}

# Builds both namespaces, the veth pair and the program's /etc files, and installs the EXIT trap
# that undoes all of it. Sets QM_NS_BEACON, QM_NS_PROG and QM_WORKDIR (logs, ready files).
qm_netns_setup() {
  local id tries
  # nscd answers lookups through a socket that every namespace sees, bypassing the hosts file.
  if [ -S /var/run/nscd/socket ] || [ -S /run/nscd/socket ]; then
    __qm_say "nscd is running: lookups would bypass the namespace's hosts file"
    return 1
  fi
  id="$$-$RANDOM"
  QM_NS_BEACON="qm-beacon-$id"
  QM_NS_PROG="qm-prog-$id"
  # shellcheck disable=SC2154  # __qm_rc is assigned inside the trap itself
  trap '__qm_rc=$?; qm_netns_cleanup; exit $__qm_rc' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  __qm_sweep_stale
  QM_WORKDIR=$(mktemp -d "${TMPDIR:-/tmp}/qm-netns.XXXXXX") || return 1

  # Another run's cleanup may remove an empty /etc/netns just as we create it.
  for ((tries = 0; tries < 3; tries++)); do
    mkdir -p "/etc/netns/$QM_NS_PROG" 2>/dev/null && [ -d "/etc/netns/$QM_NS_PROG" ] && break
    sleep 0.1
  done
  __qm_write_etc "/etc/netns/$QM_NS_PROG" || return 1

  ip netns add "$QM_NS_BEACON" || return 1
  ip netns add "$QM_NS_PROG" || return 1
  # Both ends are created inside their namespaces, so the names cannot clash with other runs.
  ip link add qm-beacon netns "$QM_NS_BEACON" type veth peer name qm-prog netns "$QM_NS_PROG" ||
    return 1
  ip -n "$QM_NS_BEACON" address add "$QM_BEACON_ADDR/24" dev qm-beacon || return 1
  ip -n "$QM_NS_PROG" address add "$QM_PROG_ADDR/24" dev qm-prog || return 1
  ip -n "$QM_NS_BEACON" link set lo up || return 1
  ip -n "$QM_NS_PROG" link set lo up || return 1
  ip -n "$QM_NS_BEACON" link set qm-beacon up || return 1
  ip -n "$QM_NS_PROG" link set qm-prog up || return 1
  # The link needs a moment to come up; a bounded wait for it in both namespaces.
  for ((tries = 0; tries < 50; tries++)); do
    ip -n "$QM_NS_PROG" -br link show qm-prog | grep -q ' UP ' &&
      ip -n "$QM_NS_BEACON" -br link show qm-beacon | grep -q ' UP ' && return 0
    sleep 0.1
  done
  __qm_say "the veth pair did not come up"
  return 1
}

# Starts the beacon in its namespace on 192.0.2.1:3075 with the given extra options (later options
# win, so --port or --bind may be overridden) and waits until it is bound. A running beacon is
# stopped first. Needs QM_BEACON_BIN. Sets QM_BEACON_PID, QM_BEACON_LOG and QM_BEACON_READY.
qm_beacon_start() {
  local bin=${QM_BEACON_BIN:-} tries
  [ -x "$bin" ] || { __qm_say "set QM_BEACON_BIN to the quill-beacon program"; return 1; }
  qm_beacon_stop
  __qm_beacon_runs=$((__qm_beacon_runs + 1))
  QM_BEACON_LOG="$QM_WORKDIR/beacon-$__qm_beacon_runs.log"
  QM_BEACON_READY="$QM_WORKDIR/beacon-$__qm_beacon_runs.ready"
  ip netns exec "$QM_NS_BEACON" "$bin" --bind "$QM_BEACON_ADDR" --port 3075 \
    --log "$QM_BEACON_LOG" --ready-file "$QM_BEACON_READY" "$@" \
    2>"$QM_WORKDIR/beacon-$__qm_beacon_runs.err" &
  QM_BEACON_PID=$!
  for ((tries = 0; tries < 100; tries++)); do
    [ -s "$QM_BEACON_READY" ] && return 0
    __qm_alive "$QM_BEACON_PID" || break
    sleep 0.05
  done
  __qm_say "the beacon did not become ready:"
  cat "$QM_WORKDIR/beacon-$__qm_beacon_runs.err" >&2
  qm_beacon_stop
  return 1
}

# Stops the beacon (TERM, so it flushes its log) and sets QM_BEACON_STATUS to its exit status.
qm_beacon_stop() {
  [ -n "$QM_BEACON_PID" ] || return 0
  __qm_stop_pids "$QM_BEACON_PID"
  QM_BEACON_STATUS=0
  wait "$QM_BEACON_PID" 2>/dev/null || QM_BEACON_STATUS=$?
  QM_BEACON_PID=""
}

# Runs a command inside the program's namespace and returns its status. The command sees the
# namespace's hosts file, and QM_TEST_NETNS names the namespace.
qm_in_prog() {
  QM_TEST_NETNS="$QM_NS_PROG" ip netns exec "$QM_NS_PROG" "$@"
}

# Starts a command in the background inside the program's namespace (X server, session bus, the
# program itself); cleanup stops it. Sets QM_LAST_PID.
qm_in_prog_bg() {
  QM_TEST_NETNS="$QM_NS_PROG" ip netns exec "$QM_NS_PROG" "$@" &
  QM_LAST_PID=$!
  __qm_bg_pids+=("$QM_LAST_PID")
}

# Runs a command inside the beacon's namespace.
qm_in_beacon() {
  ip netns exec "$QM_NS_BEACON" "$@"
}

# Registers a command (a string, evaluated) to run first at cleanup, e.g. "wineserver -k".
qm_on_cleanup() {
  __qm_cleanup_hooks+=("$1")
}

# Undoes qm_netns_setup: hooks, background processes, the beacon, whatever still runs in the two
# namespaces, the namespaces, the /etc/netns folder and the work folder. Safe to call twice.
qm_netns_cleanup() {
  local - i name pids
  set +e
  [ "$__qm_cleaned" -eq 0 ] || return 0
  __qm_cleaned=1
  for ((i = ${#__qm_cleanup_hooks[@]} - 1; i >= 0; i--)); do
    eval "${__qm_cleanup_hooks[i]}"
  done
  __qm_stop_pids "${__qm_bg_pids[@]}"
  qm_beacon_stop
  for name in "$QM_NS_PROG" "$QM_NS_BEACON"; do
    [ -n "$name" ] || continue
    if [ -e "/run/netns/$name" ] || [ -e "/var/run/netns/$name" ]; then
      # Only processes this run started can be in its namespaces.
      mapfile -t pids < <(ip netns pids "$name" 2>/dev/null)
      __qm_stop_pids "${pids[@]}"
      ip netns delete "$name" 2>/dev/null || __qm_say "could not delete namespace $name"
    fi
  done
  if [ -n "$QM_NS_PROG" ]; then
    rm -rf "/etc/netns/$QM_NS_PROG"
    rmdir /etc/netns 2>/dev/null
  fi
  if [ -n "$QM_WORKDIR" ] && [ -z "${QM_KEEP_WORKDIR:-}" ]; then
    rm -rf "$QM_WORKDIR"
  elif [ -n "$QM_WORKDIR" ]; then
    __qm_say "kept $QM_WORKDIR"
  fi
  return 0
}

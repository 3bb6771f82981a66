#!/usr/bin/env bash
# The QoS beacon stand-in and the network-namespace harness, end to end: QoS names resolve to the
# beacon inside the program's namespace only, the beacon answers the program's probe (plain,
# delayed, repeated, dropped, silent), stops by itself, and the harness leaves nothing behind,
# also when its script fails or is killed.
#
# usage: beacon_harness_test.sh QUILL_BEACON QUILL_PROBE_ONCE
# Exit status 77 (skipped) when not root or when network namespaces are not permitted here.
set -euo pipefail

beacon=$1
probe=$2
lib="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools/netns" && pwd)/lib.sh"
# shellcheck source-path=SCRIPTDIR source=../../tools/netns/lib.sh
source "$lib"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root for network namespaces"
  exit 77
fi
qm_netns_check || { echo "SKIP: network namespaces are not available"; exit 77; }

host=xblcxplatqos-neu-9-18-2-0.cloudapp.net
answer_hex=0000010203040000ffff010203040000
probe_hex=ffff010203040000ffff010203040000
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_eq() {  # expected actual what
  [ "$1" = "$2" ] || fail "$3: expected '$1', got '$2'"
}

# Runs the prober in the program's namespace; its output goes to $QM_WORKDIR/probe.out.
run_probe() {
  qm_in_prog "$probe" "$host" "$@" >"$QM_WORKDIR/probe.out" ||
    fail "prober failed: $(cat "$QM_WORKDIR/probe.out")"
}

# True while the process exists and has not exited (a zombie has).
running() { [ -r "/proc/$1/stat" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat")" != Z ]; }

answers() { grep -c '^answer ' "$QM_WORKDIR/probe.out" || true; }

# "FROM LENGTH HEX" of every answer, one a line.
answer_fields() { awk '$1 == "answer" { print $3, $4, $5 }' "$QM_WORKDIR/probe.out"; }

# Microseconds from send N (1-based) to answer N.
answer_delay_us() {
  awk -v n="$1" '$1 == "sent" && $2 == n { s = $3 } $1 == "answer" && ++a == n { r = $2 }
                 END { print r - s }' "$QM_WORKDIR/probe.out"
}

hosts_sum=$(sha256sum /etc/hosts /etc/resolv.conf)
qm_netns_setup
QM_BEACON_BIN=$beacon

# --- Names: every QoS host resolves to the beacon inside, and nothing changes outside.
mapfile -t qos_hosts < <(qm_region_hosts)
expect_eq 11 "${#qos_hosts[@]}" "QoS hosts in the region table"
for name in "${qos_hosts[@]}"; do
  resolved=$(qm_in_prog getent ahostsv4 "$name" | awk 'NR == 1 { print $1 }') || true
  expect_eq "$QM_BEACON_ADDR" "$resolved" "address of $name in the program's namespace"
done
expect_eq "" "$(qm_in_prog cat /etc/resolv.conf)" "resolv.conf in the program's namespace"
expect_eq "$hosts_sum" "$(sha256sum /etc/hosts /etc/resolv.conf)" "the machine's own /etc files"

# --- A probe from port 3075 comes back from the beacon with its first two bytes cleared.
qm_beacon_start --max-seconds 60
run_probe --source-port 3075 --wait-ms 2000
grep -qx "resolved $QM_BEACON_ADDR" "$QM_WORKDIR/probe.out" || fail "$host did not resolve to the beacon"
expect_eq "$QM_BEACON_ADDR:3075 16 $answer_hex" "$(answer_fields)" "answer to one probe"
qm_beacon_stop
expect_eq 0 "$QM_BEACON_STATUS" "beacon exit status after SIGTERM"
expect_eq "$QM_PROG_ADDR:3075 16 $probe_hex" "$(awk '{ print $2, $3, $4 }' "$QM_BEACON_LOG")" \
  "beacon log of one probe"

# --- Delay: the answer comes at least 100 ms after the probe.
qm_beacon_start --max-seconds 60 --delay-ms 100
run_probe --wait-ms 1000
expect_eq 1 "$(answers)" "answers with --delay-ms 100"
delay=$(answer_delay_us 1)
if [ "$delay" -lt 100000 ] || [ "$delay" -ge 1000000 ]; then
  fail "answer after ${delay} us with --delay-ms 100"
fi

# --- A pending answer does not hold up reception: three probes 40 ms apart are received 40 ms
# apart (not 300) and each is answered 300 ms after it arrived.
qm_beacon_start --max-seconds 60 --delay-ms 300
run_probe --count 3 --interval-ms 40 --wait-ms 1000
expect_eq 3 "$(answers)" "answers to three probes with --delay-ms 300"
span=$(awk 'NR == 1 { first = $1 } { last = $1 } END { print last - first }' "$QM_BEACON_LOG")
[ "$span" -lt 200000 ] || fail "three probes 40 ms apart were received over ${span} us"
for n in 1 2 3; do
  delay=$(answer_delay_us "$n")
  [ "$delay" -ge 300000 ] || fail "answer $n after ${delay} us with --delay-ms 300"
done

# --- Duplicates, dropped probes and silence.
qm_beacon_start --max-seconds 60 --duplicates 2
run_probe --wait-ms 500
expect_eq "$(printf '%s\n%s' "$QM_BEACON_ADDR:3075 16 $answer_hex" "$QM_BEACON_ADDR:3075 16 $answer_hex")" \
  "$(answer_fields)" "answers with --duplicates 2"

qm_beacon_start --max-seconds 60 --drop 2
run_probe --count 3 --interval-ms 20 --wait-ms 500
expect_eq 2 "$(answers)" "answers to three probes with --drop 2"

qm_beacon_start --max-seconds 60 --silent
run_probe --wait-ms 500
expect_eq 0 "$(answers)" "answers with --silent"
qm_beacon_stop
expect_eq 1 "$(wc -l <"$QM_BEACON_LOG")" "datagrams logged with --silent"

# --- The beacon stops by itself.
qm_beacon_start --max-seconds 1
pid=$QM_BEACON_PID
for ((i = 0; i < 40; i++)); do
  running "$pid" || break
  sleep 0.1
done
qm_beacon_stop
expect_eq 0 "$QM_BEACON_STATUS" "beacon exit status after --max-seconds 1"
if [ "$i" -lt 5 ] || [ "$i" -ge 40 ]; then
  fail "beacon with --max-seconds 1 ran for about ${i}00 ms"
fi

# --- Cleanup runs whether a script fails or is killed: namespaces, /etc/netns, the beacon, the
# background processes and the work folder are all gone afterwards.
# shellcheck disable=SC2016  # expanded by the child shell
child='
  set -euo pipefail
  source "$1"
  qm_netns_setup
  QM_BEACON_BIN=$2 qm_beacon_start --max-seconds 60
  qm_in_prog_bg sleep 60
  echo "$QM_NS_BEACON $QM_NS_PROG $QM_BEACON_PID $QM_LAST_PID $QM_WORKDIR" >"$3.tmp"
  mv "$3.tmp" "$3"
  if [ "$4" = fail ]; then false; fi
  wait "$QM_LAST_PID"
'
check_left_nothing() {  # how
  local ns_beacon ns_prog beacon_pid sleep_pid workdir
  read -r ns_beacon ns_prog beacon_pid sleep_pid workdir <"$QM_WORKDIR/child"
  if ip netns list | grep -qE "^($ns_beacon|$ns_prog)( |$)"; then fail "$1: namespaces left"; fi
  if [ -e "/etc/netns/$ns_prog" ]; then fail "$1: /etc/netns/$ns_prog left"; fi
  if [ -e "$workdir" ]; then fail "$1: $workdir left"; fi
  for pid in "$beacon_pid" "$sleep_pid"; do
    if running "$pid"; then fail "$1: process $pid left"; fi
  done
  rm -f "$QM_WORKDIR/child"
}

status=0
bash -c "$child" _ "$lib" "$beacon" "$QM_WORKDIR/child" fail || status=$?
expect_eq 1 "$status" "exit status of a failing script"
check_left_nothing "after a failing script"

bash -c "$child" _ "$lib" "$beacon" "$QM_WORKDIR/child" wait &
child_pid=$!
for ((i = 0; i < 100; i++)); do
  [ -s "$QM_WORKDIR/child" ] && break
  sleep 0.05
done
kill -TERM "$child_pid"
status=0
wait "$child_pid" || status=$?
expect_eq 143 "$status" "exit status of a script stopped by SIGTERM"
check_left_nothing "after SIGTERM"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; beacon logs and the last prober output:" >&2
  tail -n +1 "$QM_WORKDIR"/*.log "$QM_WORKDIR"/*.err "$QM_WORKDIR/probe.out" >&2 || true
  exit 1
fi
echo "PASS"

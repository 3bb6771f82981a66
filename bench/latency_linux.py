"""Latency of the Linux program: for each beacon delay, the reference prober, nping and one latency
test of the real program side by side, each probe also timed on the wire; then the first probe
while the QoS names resolve slowly.
"""

import contextlib
import os
import re
import statistics
import subprocess
import sys
import time

from figures import (calm_goal, error_cells, fmt_list, line_errors, median, ms,
                     reference_cells, worst)
from session import BEACON, DELAYS_MS, HERE, ROOT, e2e, say, stop, wire_rtts

RESOLVER_DELAY_MS = 200
RESOLVER_BEACON_DELAY_MS = 5
NPING_SOURCE_PORT = 40000
PROBE_HEX = "ffff010203040000ffff010203040000"


def reference(run, count=10):
    """The reference prober's RTTs (µs) and the kernel's receive stamps' RTTs (µs)."""
    result = subprocess.run(run.in_prog([run.prober, BEACON, "--count", str(count),
                                         "--interval-ms", "200"]),
                            capture_output=True, text=True, timeout=60)
    rtts, kernel = [], []
    for line in result.stdout.splitlines():
        m = re.match(r"probe \d+ rtt_us ([\d.]+) kernel_rtt_us ([-\d.]+)", line)
        if m:
            rtts.append(float(m.group(1)))
            kernel.append(float(m.group(2)))
    return rtts, kernel


def nping(run, count=10):
    """nping's RTTs (µs) from its SENT and RCVD lines, and its own average (µs)."""
    result = subprocess.run(
        run.in_prog(["nping", "--udp", "-p", "3075", "--source-port", str(NPING_SOURCE_PORT),
                     "--data", PROBE_HEX, "-c", str(count), "--delay", "200ms", BEACON]),
        capture_output=True, text=True, timeout=60)
    rtts, sent = [], None
    for line in result.stdout.splitlines():
        m = re.match(r"(SENT|RCVD) \(([\d.]+)s\) UDP", line)
        if m and m.group(1) == "SENT":
            sent = float(m.group(2))
        elif m and sent is not None:
            rtts.append((float(m.group(2)) - sent) * 1e6)
            sent = None
    summary = re.search(r"Max rtt: ([\d.]+)ms \| Min rtt: ([\d.]+)ms \| Avg rtt: ([\d.]+)ms",
                        result.stdout)
    avg = float(summary.group(3)) * 1000 if summary else None
    return rtts, avg


def vm_hwm_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def measure_accuracy(run):
    s, main_window = run.start_program("latency")
    rows = []
    try:
        for delay in DELAYS_MS:
            say("latency accuracy, beacon delay %d ms" % delay)
            run.start_beacon(delay)
            capture = run.start_capture()
            t_ref = time.time()
            ref, ref_kernel = reference(run)
            t_nping = time.time()
            nping_rtts, nping_avg = nping(run)
            t_quill = time.time()
            quill, _ = run.latency_test(main_window)
            t_end = time.time()
            packets = run.stop_capture(capture)
            run.stop_beacon()
            rows.append({
                "delay": delay, "ref": ref, "ref_kernel": ref_kernel,
                "ref_wire": wire_rtts(packets, 3075, t_ref, t_nping),
                "nping": nping_rtts, "nping_avg": nping_avg,
                "nping_wire": wire_rtts(packets, NPING_SOURCE_PORT, t_nping, t_quill),
                "quill": quill, "quill_wire": wire_rtts(packets, 3075, t_quill, t_end),
            })
            say("  reference %s" % fmt_list(ref))
            say("  nping     %s" % fmt_list(nping_rtts))
            say("  quillmere %s ms" % quill)
            say("  wire (quillmere's probes) %s" % fmt_list(rows[-1]["quill_wire"]))
        run.results["peak_rss_after_tests_kb"] = vm_hwm_kb(s.program.pid)
        run.quit_program()
    finally:
        run.end_program()
    run.results["latency"] = rows


@contextlib.contextmanager
def slow_resolution(run, names):
    """Inside the program's namespace only, the names leave the hosts file and go to
    slow_resolver.py on the namespace's own loop-back; yields the resolver's log."""
    saved = {}
    for name in ("hosts", "resolv.conf", "nsswitch.conf"):
        p = os.path.join(run.etc, name)
        saved[name] = open(p).read() if os.path.exists(p) else None
    resolver = None
    try:
        with open(os.path.join(run.etc, "hosts"), "w") as f:
            f.write("".join(l for l in saved["hosts"].splitlines(True)
                            if not any(n in l for n in names)))
        with open(os.path.join(run.etc, "resolv.conf"), "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:2 attempts:1\n")
        with open(os.path.join(run.etc, "nsswitch.conf"), "w") as f:
            f.write(re.sub(r"(?m)^hosts:.*$", "hosts: files dns", saved["nsswitch.conf"] or
                           "hosts: files\n"))
        log, ready = run.path("resolver.log"), run.path("resolver.ready")
        resolver = subprocess.Popen(run.in_prog(
            [sys.executable, os.path.join(HERE, "slow_resolver.py"), "--delay-ms",
             str(RESOLVER_DELAY_MS), "--address", BEACON, "--log", log, "--ready", ready,
             "--max-seconds", "120"] + names))
        e2e.wait_until("the resolver", lambda: os.path.exists(ready), 10, 0.05)
        yield log
    finally:
        if resolver is not None:
            stop(resolver)
        for name, text in saved.items():
            p = os.path.join(run.etc, name)
            if text is None:
                if os.path.exists(p):
                    os.remove(p)
            else:
                with open(p, "w") as f:
                    f.write(text)


def measure_first_probe_bias(run):
    say("first-probe bias: resolver answering after %d ms" % RESOLVER_DELAY_MS)
    names = subprocess.run(
        ["bash", "-c", 'source "$1"; qm_region_hosts', "-",
         os.path.join(ROOT, "tools", "netns", "lib.sh")],
        capture_output=True, text=True, timeout=20, check=True).stdout.split()
    with slow_resolution(run, names) as log:
        try:
            run.start_beacon(RESOLVER_BEACON_DELAY_MS)
            ref, _ = reference(run)
            _, main_window = run.start_program("resolver")
            quill, _ = run.latency_test(main_window)
            run.quit_program()
            queries = [l.split() for l in open(log)]
            answered = [float(q[1]) - float(q[0]) for q in queries if q[3] in names]
        finally:
            run.end_program()
            run.stop_beacon()
    say("  quillmere %s ms; resolver answered %d queries, median %.0f ms"
        % (quill, len(answered), 1000 * statistics.median(answered) if answered else -1))
    run.results["bias"] = {"ref": ref, "quill": quill, "queries": answered}


def render_accuracy(add, results):
    add("## Latency accuracy")
    add("")
    add("The beacon stand-in answers after D ms in its own network namespace. For each D, in the "
        "same run: the reference prober (bench/reference_prober.cpp, CLOCK_MONOTONIC at "
        "sendto/recvmsg, 10 probes), `nping --udp` (10 probes) and one latency test of the real "
        "program (10 lines read from its window). Errors are tool minus reference median, in ms; "
        "\"worst\" is the largest by size. The wire columns pair each of the program's probes with "
        "its own answer as tcpdump saw them on the program's end of the link.")
    add("")
    add("| D (ms) | reference median RTT (ms) | reference spread (ms) | nping median err | "
        "nping worst err | Quillmere median err | Quillmere worst err | Quillmere − wire, "
        "median / worst | lines within 1 ms of reference | of own wire RTT |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    rows = results["latency"]
    for r in rows:
        ref_med = median(r["ref"])
        nping_err = [v - ref_med for v in r["nping"]]
        f = line_errors(r["quill"], ref_med, r["quill_wire"])
        add("| %d | %s | %s | %s | %s |" % (
            r["delay"], reference_cells(r["ref"]), ms(median(nping_err)), ms(worst(nping_err)),
            error_cells(f, len(r["quill"]))))
    add("")
    add("Raw values (reference and nping in µs, the program's lines in ms as printed):")
    add("")
    for r in rows:
        add("- D = %d: reference %s; nping %s; Quillmere %s; wire RTT of the program's probes %s"
            % (r["delay"], fmt_list(r["ref"]), fmt_list(r["nping"]), r["quill"],
               fmt_list(r["quill_wire"])))
    calm_goal(add, rows, "Quillmere",
              "- The reference prober's own overhead (its RTT minus the wire RTT of the same "
              "probe): median %.0f µs, worst %.0f µs.")
    add("")
    add("How the program reads time: the send time is taken in microseconds just before the "
        "probe leaves, the arrival when the toolkit takes the datagram off the socket (the "
        "kernel's receive time where the interface keeps one; on loopback and veth links that is "
        "the moment of reading), and the difference is rounded to whole milliseconds, so a line "
        "is within 0.5 ms of the true time when nothing is late. A line well above its own wire "
        "RTT is the event loop reaching the socket late on a busy machine, or the beacon "
        "answering late (the wire RTT shows that). nping prints times to 0.1 ms and is late on "
        "the same machine when it is descheduled.")
    add("")


def render_first_probe_bias(add, results):
    b = results.get("bias")
    if not b:
        return
    add("## First-probe bias")
    add("")
    rest = b["quill"][1:]
    add("Inside the program's namespace the QoS names are left out of the hosts file and a "
        "resolver on 127.0.0.1:53 (bench/slow_resolver.py) answers them after %d ms; the "
        "beacon answers after %d ms." % (RESOLVER_DELAY_MS, RESOLVER_BEACON_DELAY_MS))
    add("")
    add("| resolver answers (count, median ms) | reference median (ms) | first line (ms) | "
        "median of lines 2–10 (ms) | first − rest (ms) | first − reference (ms) |")
    add("|---:|---:|---:|---:|---:|---:|")
    ref_med = median(b["ref"])
    if b["quill"]:
        add("| %d, %.0f | %s | %d | %s | %s | %s |" % (
            len(b["queries"]), 1000 * median(b["queries"]), ms(ref_med, False), b["quill"][0],
            "%g" % median(rest) if rest else "–",
            "%+g" % (b["quill"][0] - median(rest)) if rest else "–",
            ms(b["quill"][0] * 1000 - ref_med)))
    add("")
    add("Lines: %s." % b["quill"])
    add("")

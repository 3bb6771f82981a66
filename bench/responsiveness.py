"""Responsiveness of a busy window: how soon the Linux program dispatches ticks and arrivals while a
stream of datagrams hits its probe port (from its own system calls, under strace), and the latency
lines of both builds while that stream runs, each line set against its own wire time.
"""

import re
import statistics
import time

from figures import error_cells, fmt_list, goal, line_errors, median, misses_of, ms
from latency_linux import reference
from session import (BEACON, DELAYS_MS, PROBE_PORT, PROGRAM_ADDR, STREAM_RATE_HZ, e2e, say)

DISPATCH_STREAM_SECONDS = 11.5


def measure_dispatch(run):
    say("responsiveness: a %d Hz stream of datagrams during a test, under strace" %
        STREAM_RATE_HZ)
    trace = run.path("strace.txt")
    stream_log = run.path("stream.txt")
    run.start_beacon(5)
    try:
        s, main_window = run.start_program(
            "responsive",
            prefix_extra=["strace", "-f", "--seccomp-bpf", "-ttt", "-e",
                          "trace=sendto,recvfrom,recvmsg", "-e", "signal=none", "-o", trace])
        box = s.text_box(run.open_latency_window(main_window))
        stream = run.start_stream(DISPATCH_STREAM_SECONDS, stream_log)
        e2e.wait_until("the summary", lambda: "仅供参考" in s.text_of(box), 40, 0.5)
        stream.wait(30)
        time.sleep(0.3)
        run.close_latency_window()
        run.quit_program(15)
    finally:
        run.end_program()
        run.stop_beacon()
    run.results["responsive"] = analyse_trace(trace, stream_log)


def analyse_trace(trace, stream_log):
    """Dispatch times from the program's own system calls: every read on the probe socket is
    one arrival handled, every 16-byte sendto one tick's probe."""
    events = []  # (time, kind)
    udp_fd = None
    pattern = re.compile(r"^\d+\s+(\d+\.\d+) (sendto|recvfrom|recvmsg)\((\d+), (.*)$")
    for line in open(trace, errors="replace"):
        m = pattern.match(line)
        if not m:
            continue
        t, call, fd, rest = float(m.group(1)), m.group(2), int(m.group(3)), m.group(4)
        if call == "sendto" and "htons(3075)" in rest and rest.rstrip().endswith("= 16"):
            udp_fd = fd
            events.append((t, "tick"))
        elif call in ("recvfrom", "recvmsg") and fd == udp_fd and re.search(r"= [1-9]\d*$", rest.rstrip()):
            events.append((t, "arrival"))
    sends = [float(l) for l in open(stream_log)]
    ticks = [t for t, k in events if k == "tick"]
    arrivals = [t for t, k in events if k == "arrival"]
    if len(ticks) < 2 or len(arrivals) < 10:
        return {"error": "too few events in the trace (%d ticks, %d arrivals)"
                % (len(ticks), len(arrivals))}
    # While the test runs: from the first probe to one second after the last.
    start, end = ticks[0], ticks[-1] + 1.0
    window = [t for t, _ in events if start <= t <= end]
    gaps = [b - a for a, b in zip(window, window[1:])]
    sent_in = [t for t in sends if start <= t <= end - 0.05]
    # Each stream datagram's delay from its send to its dispatch (arrivals in order).
    delays = []
    later = [t for t in arrivals if t >= start]
    j = 0
    for t in sent_in:
        while j < len(later) and later[j] < t:
            j += 1
        if j < len(later):
            delays.append(later[j] - t)
            j += 1
    tick_periods = [b - a for a, b in zip(ticks, ticks[1:])]
    return {"ticks": len(ticks), "arrivals": len([t for t in arrivals if start <= t <= end]),
            "sent": len(sent_in), "gap_max": max(gaps), "gap_median": statistics.median(gaps),
            "delay_median": statistics.median(delays) if delays else None,
            "delay_max": max(delays) if delays else None,
            "delay_first_s": statistics.median(delays[:STREAM_RATE_HZ]) if delays else None,
            "delay_last_s": statistics.median(delays[-STREAM_RATE_HZ:]) if delays else None,
            "tick_late_max": max(abs(p - 1.0) for p in tick_periods)}


def measure_busy_window(run):
    """The Linux build's busy lines; the Windows build's are measured with its latency rows."""
    say("busy window (Linux): a %d Hz stream during each latency test" % STREAM_RATE_HZ)
    _, main_window = run.start_program("busy")
    rows = []
    try:
        for delay in DELAYS_MS:
            run.start_beacon(delay)
            capture = run.start_capture()
            ref, _ = reference(run)
            t_quill = time.time()
            lines, _ = run.latency_test(main_window, stream=True)
            t_end = time.time()
            packets = run.stop_capture(capture)
            run.stop_beacon()
            rows.append({"delay": delay, "ref": ref,
                         "busy": pair_lines(packets, lines, t_quill, t_end)})
            say("  D = %d ms: %s" % (delay, describe_busy(rows[-1])))
        run.quit_program()
    finally:
        run.end_program()
        run.stop_beacon()
    run.results["linux_busy"] = rows


def pair_lines(packets, lines, since, until):
    """Tells the lines of one latency test that answer probes from those of stream datagrams.

    Every datagram that reaches the bound probe port adds one line, in the order of arrival, and
    the text was read after the last of them; the port is bound just before the first probe
    leaves, so the lines are the last len(lines) datagrams to the port on the wire. A datagram
    from the beacon's port 3075 answers the probe before it; the rest are the stream's."""
    inbound = [p for p in packets if since <= p[0] <= until and p[3] == PROGRAM_ADDR
               and p[4] == PROBE_PORT]
    probes = [p[0] for p in packets if since <= p[0] <= until and p[1] == PROGRAM_ADDR
              and p[2] == PROBE_PORT and p[3] == BEACON and p[5] == 16]
    result = {"lines": len(lines), "inbound": len(inbound), "probes": len(probes), "answers": [],
              "stream_lines": 0, "late": []}
    if not lines or len(lines) > len(inbound):
        result["error"] = "%d lines, %d datagrams to the port on the wire" % (len(lines),
                                                                            len(inbound))
        return result
    for line, packet in zip(lines, inbound[-len(lines):]):
        # Every line is timed against the latest probe: its own wire time against that probe's.
        sent = [t for t in probes if t < packet[0]]
        wire = (packet[0] - sent[-1]) * 1e6 if sent else None
        if wire is not None:
            result["late"].append(line * 1000 - wire)
        if packet[1] == BEACON and packet[2] == PROBE_PORT:
            result["answers"].append((line, wire))
        else:
            result["stream_lines"] += 1
    return result


def describe_busy(row):
    busy = row["busy"]
    if "error" in busy:
        return "unpaired (%s)" % busy["error"]
    return "answers %s ms (wire %s), %d stream lines" % (
        [a for a, _ in busy["answers"]], fmt_list([w for _, w in busy["answers"] if w is not None]),
        busy["stream_lines"])


def render_dispatch(add, results):
    rs = results.get("responsive")
    if not rs:
        return
    add("## Responsiveness")
    add("")
    add("During one latency test a helper in the beacon's namespace sends %d one-byte "
        "datagrams a second to the program's probe port; each is an arrival the program "
        "dispatches (and shows as a line). The program runs under `strace --seccomp-bpf` "
        "tracing only sendto/recvfrom/recvmsg, whose times are the dispatch times of ticks and "
        "arrivals. Names resolve through the hosts file here, so resolution is not in these "
        "figures." % STREAM_RATE_HZ)
    add("")
    if "error" in rs:
        add("Not measured: %s." % rs["error"])
    else:
        add("| ticks | arrivals dispatched (stream + answers) / stream datagrams sent | "
            "longest gap between dispatches (ms) | longest gap − stream period (ms) | median "
            "gap (ms) | send → dispatch median / worst (ms) | median delay, first / last "
            "second (ms) | worst tick period − 1000 ms |")
        add("|---:|---:|---:|---:|---:|---:|---:|---:|")
        add("| %d | %d / %d | %.1f | %+.1f | %.1f | %.2f / %.1f | %.2f / %.2f | %.1f |" % (
            rs["ticks"], rs["arrivals"], rs["sent"], rs["gap_max"] * 1000,
            rs["gap_max"] * 1000 - 1000.0 / STREAM_RATE_HZ, rs["gap_median"] * 1000,
            rs["delay_median"] * 1000, rs["delay_max"] * 1000, rs["delay_first_s"] * 1000,
            rs["delay_last_s"] * 1000, rs["tick_late_max"] * 1000))
        add("")
        add("Each send is paired with the next dispatch after it, which understates the "
            "delay when datagrams queue up; the longest gap is the firmer figure. Every "
            "arrival appends a line (only the new text is laid out, so an append costs the "
            "same however many lines came before). strace adds a few tens of µs per traced "
            "call.")
    add("")


def render_busy_window(add, results):
    rows = [("Linux (Qt)", r) for r in results.get("linux_busy", [])] + \
        [("Windows (Wine)", r) for r in results.get("windows_latency") or []]
    if not rows:
        return
    add("## Latency lines of a busy window")
    add("")
    add("The same latency test while a helper in the beacon's namespace sends %d one-byte "
        "datagrams a second (bench/stream_sender.py) to the program's probe port, from the moment "
        "the latency window opens until just before its summary. Each datagram adds a line, as "
        "an answer does, so the window is redrawn some 110 times during the test. The window's "
        "lines come in the order of the datagrams that reached the bound port, and the text is "
        "read after the stream ends: the last lines-many datagrams to the port on the wire are "
        "the lines, and those from the beacon's port 3075 are the answers to probes. Only those "
        "are judged here, against the reference median of a calm run of the same build's "
        "reference prober at the same D (Linux: bench/reference_prober.cpp; Windows: "
        "reference-prober.exe under Wine) and against the wire RTT of their own probe."
        % STREAM_RATE_HZ)
    add("")
    add("| build | D (ms) | reference median RTT (ms) | answer lines / stream lines | median err "
        "| worst err | line − wire, median / worst | answer lines within 1 ms of reference | "
        "of own wire RTT |")
    add("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    misses = {}
    goals = {}
    for build, r in rows:
        busy = r["busy"]
        ref_med = median(r["ref"])
        if "error" in busy:
            add("| %s | %d | %s | unpaired: %s | | | | | |" % (build, r["delay"],
                                                            ms(ref_med, False), busy["error"]))
            goals[build] = False
            continue
        lines = [a for a, _ in busy["answers"]]
        wires = [w for _, w in busy["answers"]]
        f = line_errors(lines, ref_med, wires)
        goals[build] = goals.get(build, True) and f["within"] == len(lines) == 10
        add("| %s | %d | %s | %d / %d | %s |" % (build, r["delay"], ms(ref_med, False),
                                                 len(lines), busy["stream_lines"],
                                                 error_cells(f, len(lines))))
        misses.setdefault(build, []).extend(
            misses_of("D = %d" % r["delay"], lines, ref_med, wires))
    add("")
    add("Every line of the busy tests, stream lines too, is timed against the latest probe, so "
        "each can be set against its own datagram's wire time minus that probe's (rounding to "
        "whole ms alone gives −0.5 to +0.5 ms): how late the program stamps an arrival, over "
        "some thousand arrivals per test.")
    add("")
    add("| build | D (ms) | lines | line − wire, median (ms) | 99th percentile | worst | "
        "lines more than 1 ms late |")
    add("|---|---:|---:|---:|---:|---:|---:|")
    for build, r in rows:
        late = sorted(r["busy"].get("late", []))
        if late:
            add("| %s | %d | %d | %s | %s | %s | %d |" % (
                build, r["delay"], len(late), ms(median(late)),
                ms(late[min(len(late) - 1, int(0.99 * len(late)))]), ms(late[-1]),
                sum(1 for v in late if v > 1000)))
    add("")
    for build, r in rows:
        if "error" not in r["busy"]:
            add("- %s, D = %d: answer lines %s ms; wire RTT of their probes %s" % (
                build, r["delay"], [a for a, _ in r["busy"]["answers"]],
                fmt_list([w for _, w in r["busy"]["answers"] if w is not None])))
    add("")
    for build, met in goals.items():
        add("Goal \"every answer line within 1 ms of the reference while busy\", %s: **%s**."
            % (build, goal(met)))
        if misses.get(build):
            add("Lines outside 1 ms: " + "; ".join(misses[build]) + ".")
        add("")

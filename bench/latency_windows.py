"""Latency of the Windows build: Quillmere.exe under Wine against the Windows-side reference prober,
for each beacon delay, calm, busy (a stream of datagrams during the test) and calm again with every
core kept out of idle, all under one capture of the wire.
"""

import contextlib
import os
import re
import subprocess
import threading
import time

from figures import (calm_goal, error_cells, fmt_list, line_errors, median, reference_cells,
                     worst)
from responsiveness import describe_busy, pair_lines
from session import BEACON, BUSY_STREAM_SECONDS, DELAYS_MS, PROBE_PORT, e2e, say, wire_rtts
from wine_session import windows_path

# The row of ROW in the list, counted from 0 (bench-driver.exe right-clicks it).
ROW_INDEX = 6


def reference(run, count=10):
    """reference-prober.exe's RTTs (µs)."""
    result = run.wine.run(run.windows_exe("reference-prober.exe"), BEACON, "--count", count,
                          "--interval-ms", 200, timeout=60)
    return [float(m.group(1)) for m in re.finditer(r"(?m)^probe \d+ rtt_us ([\d.]+)\s*$",
                                                    result.stdout)]


def latency_test(run, stream=False):
    """latency_test_once, tried a second time when the driver fails (and said)."""
    try:
        return latency_test_once(run, stream)
    except e2e.E2EError as error:
        say("  the driver failed, once more: %s" % error)
        run.results.setdefault("windows_retries", []).append(str(error))
        return latency_test_once(run, stream)


def latency_test_once(run, stream=False):
    """One latency test of Quillmere.exe through bench-driver.exe; the lines' values (ms) and
    the window's text. With stream, as the Linux program's latency test."""
    hold_ms = 1000 if stream else 0
    driver = run.wine.popen(run.windows_exe("bench-driver.exe"),
                            windows_path(os.path.join(run.windows_build, "Quillmere.exe")),
                            ROW_INDEX, hold_ms)
    watchdog = threading.Timer(120, driver.kill)
    watchdog.start()
    sender, text, output = None, [], []
    try:
        for line in driver.stdout:
            line = line.rstrip("\r\n")
            output.append(line)
            if line == "open" and stream:
                sender = run.start_stream(BUSY_STREAM_SECONDS)
            elif line.startswith("| "):
                text.append(line[2:])
            elif line == "|":
                text.append("")
            elif line.startswith(("exit ", "FAIL")):
                break
        driver.wait(30)
    finally:
        watchdog.cancel()
        if sender is not None:
            sender.wait(30)
    if driver.returncode != 0:
        raise e2e.E2EError("bench-driver.exe: %s" % output)
    values = [int(m.group(1)) for m in
              (re.search(r"的UDP延迟: (-?\d+)$", l) for l in text) if m]
    return values, "\n".join(text)


@contextlib.contextmanager
def cores_kept_awake():
    """One busy loop per core at the lowest priority while the block runs: the cores never go
    idle, yet anything else that wants to run takes them at once."""
    loops = [subprocess.Popen(["nice", "-n", "19", "sh", "-c", "while :; do :; done"])
             for _ in range(os.cpu_count() or 1)]
    try:
        yield
    finally:
        for loop in loops:
            loop.kill()
            loop.wait(5)


def measure(run):
    if not run.windows_build:
        return
    run.start_wine()
    rows = []
    for delay in DELAYS_MS:
        say("Windows latency accuracy, calm and busy, beacon delay %d ms" % delay)
        run.start_beacon(delay)
        capture = run.start_capture()
        t_ref = time.time()
        ref = reference(run)
        t_calm = time.time()
        calm, _ = latency_test(run)
        t_busy = time.time()
        busy, _ = latency_test(run, stream=True)
        t_end = time.time()
        # The calm runs again while nothing lets the cores go idle.
        with cores_kept_awake():
            t_awake = time.time()
            awake_ref = reference(run)
            t_awake_quill = time.time()
            awake, _ = latency_test(run)
            t_awake_end = time.time()
        packets = run.stop_capture(capture)
        run.stop_beacon()
        rows.append({"delay": delay, "ref": ref,
                     "ref_wire": wire_rtts(packets, PROBE_PORT, t_ref, t_calm),
                     "quill": calm,
                     "quill_wire": wire_rtts(packets, PROBE_PORT, t_calm, t_busy),
                     "busy": pair_lines(packets, busy, t_busy, t_end),
                     "awake_ref": awake_ref,
                     "awake_ref_wire": wire_rtts(packets, PROBE_PORT, t_awake, t_awake_quill),
                     "awake": awake,
                     "awake_wire": wire_rtts(packets, PROBE_PORT, t_awake_quill, t_awake_end)})
        say("  reference %s" % fmt_list(ref))
        say("  Quillmere.exe %s ms, wire %s" % (calm, fmt_list(rows[-1]["quill_wire"])))
        say("  busy: %s" % describe_busy(rows[-1]))
    run.results["windows_latency"] = rows


def wine_version():
    try:
        return subprocess.run(["wine", "--version"], capture_output=True, text=True,
                              timeout=20).stdout.strip() or "?"
    except (OSError, subprocess.TimeoutExpired):
        return "?"


TABLE_HEAD = (
    "| D (ms) | reference median RTT (ms) | reference spread (ms) | Quillmere.exe median err "
    "| Quillmere.exe worst err | Quillmere.exe − wire, median / worst | lines within 1 ms "
    "of reference | of own wire RTT |\n"
    "|---:|---:|---:|---:|---:|---:|---:|---:|")


def table_row(delay, ref, lines, wires):
    """One row of the calm tables."""
    f = line_errors(lines, median(ref), wires)
    return "| %d | %s | %s |" % (delay, reference_cells(ref), error_cells(f, len(lines)))


def render(add, results):
    rows = results.get("windows_latency")
    if not rows:
        return
    add("## Latency accuracy of the Windows build (Wine)")
    add("")
    add("Quillmere.exe (i686, cross-built) runs under Wine %s in the program's network namespace, "
        "with one wineserver for every Windows program of the run, on Xvfb at code page 936. For "
        "each D, in the same run: the Windows-side reference prober "
        "(bench/windows/reference_prober.cpp: Winsock, QueryPerformanceCounter read around "
        "sendto and a blocking recv, 10 probes from port 3075) and one latency test of "
        "Quillmere.exe (10 lines), driven by bench/windows/bench_driver.cpp, which right-clicks the "
        "row, chooses the test and reads the window's text. Errors are line minus reference "
        "median, in ms. The wire columns pair each probe of the program with its own answer as "
        "tcpdump saw them on the program's end of the link." % wine_version())
    add("")
    add(TABLE_HEAD)
    for r in rows:
        add(table_row(r["delay"], r["ref"], r["quill"], r["quill_wire"]))
    add("")
    add("Raw values (reference in µs, the program's lines in ms as printed):")
    add("")
    for r in rows:
        add("- D = %d: reference %s; Quillmere.exe %s; wire RTT of the program's probes %s"
            % (r["delay"], fmt_list(r["ref"]), r["quill"], fmt_list(r["quill_wire"])))
    calm_goal(add, rows, "Quillmere.exe",
              "- The Windows reference prober's own overhead under Wine (its RTT minus the wire "
              "RTT of the same probe): median %.0f µs, worst %.0f µs.")
    add("")
    add("How Quillmere.exe reads time: the send time is QueryPerformanceCounter just before "
        "sendto, on the GUI thread; each socket has a receive thread that waits on the socket's "
        "event and reads QueryPerformanceCounter as it wakes, before the datagram is handed to the "
        "GUI thread; the line is the difference rounded to whole milliseconds. The reference "
        "prober pays the same wake-up of a thread blocked on a socket under Wine (a reply goes "
        "from the kernel to the wineserver, which wakes the waiting thread), so the two differ "
        "only by what the program adds.")
    add("")
    add("Where the goal is missed, and what is left. Under Wine every socket wait goes through the "
        "one wineserver: the kernel wakes the server, which wakes the waiting thread, and on this "
        "shared two-core machine either wake-up is now and then a millisecond or more late, the "
        "more so when the cores have gone idle. The reference prober shows it too (its own "
        "overhead over the wire, above). The calm tests pay it more often than the busy ones, "
        "where datagrams come 100 a second and nothing is idle; the table below repeats the calm "
        "tests with one busy loop per core at the lowest priority, which keeps the cores out of "
        "idle. A stand-alone Winsock test (a thread waiting on WSAEventSelect's event, as the "
        "program does, against a blocking recv, as the reference does, and an overlapped WSARecv) "
        "gave the same median RTT to within 0.25 ms under this Wine, measured once beside this "
        "bench, so the receive thread's way of waiting is not the cost. On Windows the wait does "
        "not pass through a server process. What is left: confirming these rows on Windows 10/11 "
        "itself, and, where Windows keeps a receive time per datagram (SIO_TIMESTAMPING with "
        "WSARecvMsg, build 20348 and later, in QueryPerformanceCounter units; Wine 8 lacks it), "
        "taking the arrival from it as the Linux build takes the kernel's.")
    add("")
    if all("awake" in r for r in rows):
        render_awake(add, rows)
    add("")
    for error in results.get("windows_retries", []):
        add("A latency test through bench-driver.exe failed and was run again: %s" % error)
        add("")


def render_awake(add, rows):
    add("The calm tests again, each core kept out of idle by a busy loop at the lowest "
        "priority (`nice -n 19`), in the same run:")
    add("")
    add(TABLE_HEAD)
    for r in rows:
        add(table_row(r["delay"], r["awake_ref"], r["awake"], r["awake_wire"]))
    add("")
    add("Raw values: " + "; ".join(
        "D = %d: reference %s µs, Quillmere.exe %s ms, wire %s µs" % (
            r["delay"], fmt_list(r["awake_ref"]), r["awake"], fmt_list(r["awake_wire"]))
        for r in rows) + ".")
    awake_stack = [a - b for r in rows if len(r["awake_ref"]) == len(r["awake_ref_wire"])
                   for a, b in zip(r["awake_ref"], r["awake_ref_wire"])]
    if awake_stack:
        add("The reference prober's own overhead with the cores awake: median %.0f µs, worst "
            "%.0f µs." % (median(awake_stack), worst(awake_stack)))

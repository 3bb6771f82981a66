"""The benchmarks of `make bench`: latency accuracy, first-probe bias, responsiveness, start-up
and footprint of the real Linux program, side by side with a reference prober and nping in one
run. Prints the table and writes it to docs/performance.md.

Run through bench/run_bench.sh (root: it builds two network namespaces with bench_session.sh).
Every program and nping runs inside the program's namespace, where the QoS names resolve to the
beacon stand-in (192.0.2.1) and nothing else resolves; every wait and loop is bounded.

    bench_session.sh -- /usr/bin/python3 run_bench.py BUILD_DIR OUTPUT_MD ARTIFACTS_DIR
"""

import os
import platform
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import quill_e2e as e2e  # noqa: E402

DELAYS_MS = [0, 5, 20, 100]
RESOLVER_DELAY_MS = 200
RESOLVER_BEACON_DELAY_MS = 5
STARTUP_RUNS = 20
STREAM_RATE_HZ = 100
NPING_SOURCE_PORT = 40000
PROBE_HEX = "ffff010203040000ffff010203040000"
ROW = "neu"
BEACON = "192.0.2.1"
PROGRAM_ADDR = "192.0.2.2"


def say(*parts):
    print("[bench %6.1f]" % (time.monotonic() - T0), *parts, file=sys.stderr, flush=True)


T0 = time.monotonic()


class Bench:
    def __init__(self, build, output, artifacts):
        self.build = os.path.abspath(build)
        self.output = output
        self.artifacts = os.path.abspath(artifacts)
        self.ns_prog = os.environ["QM_NS_PROG"]
        self.ns_beacon = os.environ["QM_NS_BEACON"]
        self.etc = os.environ["QM_NETNS_ETC"]
        self.work = tempfile.mkdtemp(prefix="quill-bench.")
        self.program = os.path.join(self.build, "quillmere")
        self.beacon_bin = os.path.join(self.build, "tools", "beacon", "quill-beacon")
        self.prober = os.path.join(self.build, "bench", "reference-prober")
        self.first_paint = os.path.join(self.build, "bench", "first-paint")
        self.baseline = os.path.join(self.build, "bench", "qt-baseline")
        self.beacon = None
        self.session = None
        self.runs = 0
        self.results = {}
        os.makedirs(self.artifacts, exist_ok=True)

    # --- helpers ----------------------------------------------------------------------------------

    def in_prog(self, argv):
        return ["ip", "netns", "exec", self.ns_prog] + list(argv)

    def in_beacon(self, argv):
        return ["ip", "netns", "exec", self.ns_beacon] + list(argv)

    def path(self, name):
        self.runs += 1
        return os.path.join(self.work, "%02d-%s" % (self.runs, name))

    def start_beacon(self, delay_ms):
        self.stop_beacon()
        ready = self.path("beacon.ready")
        err = open(self.path("beacon.err"), "wb")
        self.beacon = subprocess.Popen(
            self.in_beacon([self.beacon_bin, "--bind", BEACON, "--port", "3075", "--delay-ms",
                            str(delay_ms), "--max-seconds", "300", "--ready-file", ready]),
            stdout=subprocess.DEVNULL, stderr=err)
        err.close()
        e2e.wait_until("the beacon", lambda: os.path.exists(ready), 10, 0.02)

    def stop_beacon(self):
        if self.beacon is not None:
            self.beacon.terminate()
            try:
                self.beacon.wait(5)
            except subprocess.TimeoutExpired:
                self.beacon.kill()
                self.beacon.wait(5)
            self.beacon = None

    def start_capture(self):
        """tcpdump on the program's end of the veth pair: wire times of every probe and answer."""
        out = self.path("wire.txt")
        err = self.path("wire.err")
        proc = subprocess.Popen(
            self.in_prog(["tcpdump", "-i", "qm-prog", "-n", "-l", "-tt",
                          "--time-stamp-precision=nano", "-Q", "inout", "udp"]),
            stdout=open(out, "wb"), stderr=open(err, "wb"))
        e2e.wait_until("tcpdump", lambda: b"listening" in open(err, "rb").read(), 10, 0.02)
        return proc, out

    @staticmethod
    def stop_capture(capture):
        proc, out = capture
        time.sleep(0.2)
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)
        packets = []
        pattern = re.compile(r"^(\d+\.\d+) IP (\d+\.\d+\.\d+\.\d+)\.(\d+) > "
                             r"(\d+\.\d+\.\d+\.\d+)\.(\d+): UDP, length (\d+)")
        with open(out) as f:
            for line in f:
                m = pattern.match(line)
                if m:
                    packets.append((float(m.group(1)), m.group(2), int(m.group(3)), m.group(4),
                                    int(m.group(5)), int(m.group(6))))
        return packets

    @staticmethod
    def wire_rtts(packets, local_port, since, until):
        """Round trips (µs) on the wire: each probe from local_port paired with the next answer."""
        rtts, sent = [], None
        for t, src, sport, dst, dport, length in packets:
            if not since <= t <= until:
                continue
            if src == PROGRAM_ADDR and sport == local_port and dst == BEACON and length == 16:
                sent = t
            elif src == BEACON and dport == local_port and sent is not None:
                rtts.append((t - sent) * 1e6)
                sent = None
        return rtts

    def reference(self, count=10):
        result = subprocess.run(self.in_prog([self.prober, BEACON, "--count", str(count),
                                              "--interval-ms", "200"]),
                                capture_output=True, text=True, timeout=60)
        rtts, kernel = [], []
        for line in result.stdout.splitlines():
            m = re.match(r"probe \d+ rtt_us ([\d.]+) kernel_rtt_us ([-\d.]+)", line)
            if m:
                rtts.append(float(m.group(1)))
                kernel.append(float(m.group(2)))
        return rtts, kernel

    def nping(self, count=10):
        result = subprocess.run(
            self.in_prog(["nping", "--udp", "-p", "3075", "--source-port", str(NPING_SOURCE_PORT),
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

    # --- the program ------------------------------------------------------------------------------

    def new_session(self, name, prefix_extra=(), extra_env=None):
        # One session (X server, buses) for every launch: pyatspi binds to the first
        # accessibility bus it meets, for the life of this process.
        if self.session is None:
            self.session = e2e.Session("bench", self.artifacts)
            self.session.start()
        s = self.session
        s._app = None
        s._menu_events = []
        home = os.path.join(self.work, "home-" + name)
        os.makedirs(home, exist_ok=True)
        try:
            s.launch([self.program], home=home,
                     prefix=["ip", "netns", "exec", self.ns_prog] + list(prefix_extra),
                     extra_env=extra_env)
            main_window = s.wait_window(e2e.MAIN_TITLE, timeout=30)
        except BaseException:
            s.keep_logs()
            raise
        return s, main_window

    def end_program(self):
        """Stops the program of the session if it still runs (the session itself stays)."""
        s = self.session
        if s is not None and s.running():
            s.program.terminate()
            try:
                s.program.wait(5)
            except subprocess.TimeoutExpired:
                s.program.kill()
                s.program.wait(5)

    @staticmethod
    def latency_test(s, main_window, timeout=40):
        """One latency test on the row ROW; returns the latency lines' values (ms), in order."""
        rows = s.table_rows(main_window)
        row = [r[0] for r in rows].index(ROW)
        s.right_click_row(main_window, row)
        s.wait_menu()
        s.choose_menu_entry(1)
        window = s.wait_window(e2e.LATENCY_TITLE)
        box = s.text_box(window)
        e2e.wait_until("the summary", lambda: "仅供参考" in s.text_of(box), timeout, 0.2)
        text = s.text_of(box)
        values = [int(v) for v in re.findall(r"本机到 .*? 的UDP延迟: (-?\d+)\n", text)]
        s.focus(e2e.LATENCY_TITLE)
        s.key("Escape")
        s.wait_window_gone(e2e.LATENCY_TITLE, 10)
        return values, text

    @staticmethod
    def vm_hwm_kb(pid):
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    # --- 1. latency accuracy ----------------------------------------------------------------------

    def latency_accuracy(self):
        s, main_window = self.new_session("latency")
        rows = []
        try:
            for delay in DELAYS_MS:
                say("latency accuracy, beacon delay %d ms" % delay)
                self.start_beacon(delay)
                capture = self.start_capture()
                t_ref = time.time()
                ref, ref_kernel = self.reference()
                t_nping = time.time()
                nping, nping_avg = self.nping()
                t_quill = time.time()
                quill, _ = self.latency_test(s, main_window)
                t_end = time.time()
                packets = self.stop_capture(capture)
                self.stop_beacon()
                rows.append({
                    "delay": delay, "ref": ref, "ref_kernel": ref_kernel,
                    "ref_wire": self.wire_rtts(packets, 3075, t_ref, t_nping),
                    "nping": nping, "nping_avg": nping_avg,
                    "nping_wire": self.wire_rtts(packets, NPING_SOURCE_PORT, t_nping, t_quill),
                    "quill": quill, "quill_wire": self.wire_rtts(packets, 3075, t_quill, t_end),
                })
                say("  reference %s" % fmt_list(ref))
                say("  nping     %s" % fmt_list(nping))
                say("  quillmere %s ms" % quill)
                say("  wire (quillmere's probes) %s" % fmt_list(rows[-1]["quill_wire"]))
            self.results["peak_rss_after_tests_kb"] = self.vm_hwm_kb(s.program.pid)
            s.focus(e2e.MAIN_TITLE)
            s.key("Escape")
            s.wait_exit(10)
        finally:
            self.end_program()
        self.results["latency"] = rows

    # --- 2. first-probe bias ----------------------------------------------------------------------

    def first_probe_bias(self):
        say("first-probe bias: resolver answering after %d ms" % RESOLVER_DELAY_MS)
        names = subprocess.run(
            ["bash", "-c", 'source "$1"; qm_region_hosts', "-",
             os.path.join(ROOT, "tools", "netns", "lib.sh")],
            capture_output=True, text=True, timeout=20, check=True).stdout.split()
        saved = {}
        for name in ("hosts", "resolv.conf", "nsswitch.conf"):
            p = os.path.join(self.etc, name)
            saved[name] = open(p).read() if os.path.exists(p) else None
        resolver = None
        s = None
        try:
            # Only inside the program's namespace: the names leave the hosts file and go to our
            # resolver on the namespace's own loop-back.
            with open(os.path.join(self.etc, "hosts"), "w") as f:
                f.write("".join(l for l in saved["hosts"].splitlines(True)
                                if not any(n in l for n in names)))
            with open(os.path.join(self.etc, "resolv.conf"), "w") as f:
                f.write("nameserver 127.0.0.1\noptions timeout:2 attempts:1\n")
            with open(os.path.join(self.etc, "nsswitch.conf"), "w") as f:
                f.write(re.sub(r"(?m)^hosts:.*$", "hosts: files dns", saved["nsswitch.conf"] or
                               "hosts: files\n"))
            log, ready = self.path("resolver.log"), self.path("resolver.ready")
            resolver = subprocess.Popen(self.in_prog(
                [sys.executable, os.path.join(HERE, "slow_resolver.py"), "--delay-ms",
                 str(RESOLVER_DELAY_MS), "--address", BEACON, "--log", log, "--ready", ready,
                 "--max-seconds", "120"] + names))
            e2e.wait_until("the resolver", lambda: os.path.exists(ready), 10, 0.05)
            self.start_beacon(RESOLVER_BEACON_DELAY_MS)
            ref, _ = self.reference()
            s, main_window = self.new_session("resolver")
            quill, _ = self.latency_test(s, main_window)
            s.focus(e2e.MAIN_TITLE)
            s.key("Escape")
            s.wait_exit(10)
            queries = [l.split() for l in open(log)]
            answered = [float(q[1]) - float(q[0]) for q in queries if q[3] in names]
        finally:
            self.end_program()
            self.stop_beacon()
            if resolver is not None:
                resolver.terminate()
                resolver.wait(5)
            for name, text in saved.items():
                p = os.path.join(self.etc, name)
                if text is None:
                    if os.path.exists(p):
                        os.remove(p)
                else:
                    with open(p, "w") as f:
                        f.write(text)
        say("  quillmere %s ms; resolver answered %d queries, median %.0f ms"
            % (quill, len(answered), 1000 * statistics.median(answered) if answered else -1))
        self.results["bias"] = {"ref": ref, "quill": quill, "queries": answered}

    # --- 3. responsiveness ------------------------------------------------------------------------

    def responsiveness(self):
        say("responsiveness: a %d Hz stream of datagrams during a test, under strace" %
            STREAM_RATE_HZ)
        trace = self.path("strace.txt")
        stream_log = self.path("stream.txt")
        self.start_beacon(5)
        s = None
        try:
            s, main_window = self.new_session(
                "responsive",
                prefix_extra=["strace", "-f", "--seccomp-bpf", "-ttt", "-e",
                              "trace=sendto,recvfrom,recvmsg", "-e", "signal=none", "-o", trace])
            rows = s.table_rows(main_window)
            row = [r[0] for r in rows].index(ROW)
            s.right_click_row(main_window, row)
            s.wait_menu()
            s.choose_menu_entry(1)
            window = s.wait_window(e2e.LATENCY_TITLE)
            box = s.text_box(window)
            stream = subprocess.Popen(self.in_beacon(
                [sys.executable, os.path.join(HERE, "stream_sender.py"), "--to", PROGRAM_ADDR,
                 "--rate", str(STREAM_RATE_HZ), "--seconds", "11.5", "--log", stream_log]))
            e2e.wait_until("the summary", lambda: "仅供参考" in s.text_of(box), 40, 0.5)
            stream.wait(30)
            time.sleep(0.3)
            s.focus(e2e.LATENCY_TITLE)
            s.key("Escape")
            s.wait_window_gone(e2e.LATENCY_TITLE, 10)
            s.focus(e2e.MAIN_TITLE)
            s.key("Escape")
            s.wait_exit(15)
        finally:
            self.end_program()
            self.stop_beacon()
        self.results["responsive"] = analyse_trace(trace, stream_log)

    # --- 4. start-up and footprint ----------------------------------------------------------------

    def startup(self):
        say("start-up: %d runs each of the program and a bare Qt window, alternating"
            % STARTUP_RUNS)
        xvfb, display = start_xvfb(self.work)
        home = os.path.join(self.work, "home-startup")
        os.makedirs(home, exist_ok=True)
        runtime = os.path.join(self.work, "runtime-startup")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DISPLAY": display, "HOME": home,
               "USERPROFILE": home, "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8",
               "QT_QPA_PLATFORM": "xcb"}
        runs = {"quillmere": [], "baseline": []}
        try:
            for i in range(STARTUP_RUNS):
                for name, program, title in (("quillmere", self.program, e2e.MAIN_TITLE),
                                             ("baseline", self.baseline, "qt-baseline")):
                    result = subprocess.run(
                        [self.first_paint, "--title", title, "--settle-ms", "300", "--"] +
                        self.in_prog([program]), env=env, capture_output=True, text=True,
                        timeout=60, cwd=os.path.dirname(program))
                    values = dict(l.split() for l in result.stdout.splitlines() if " " in l)
                    if result.returncode != 0 or "painted_us" not in values:
                        raise e2e.E2EError("first-paint %s: %s" % (name, result.stderr))
                    runs[name].append((int(values["painted_us"]), int(values["mapped_us"]),
                                       int(values["vm_hwm_kb"])))
        finally:
            xvfb.terminate()
            xvfb.wait(5)
        self.results["startup"] = runs
        say("  quillmere painted (ms) %s" % [round(r[0] / 1000, 1) for r in runs["quillmere"]])
        say("  baseline  painted (ms) %s" % [round(r[0] / 1000, 1) for r in runs["baseline"]])

    def sizes(self):
        out = {}
        for name, path in (("quillmere", self.program), ("qt-baseline", self.baseline),
                           ("Quillmere.exe", os.path.join(ROOT, "build", "windows",
                                                          "Quillmere.exe"))):
            if not os.path.exists(path):
                continue
            stripped = os.path.join(self.work, os.path.basename(path) + ".stripped")
            strip = "i686-w64-mingw32-strip" if path.endswith(".exe") else "strip"
            ok = shutil.which(strip) and subprocess.run(
                [strip, "-o", stripped, path], capture_output=True).returncode == 0
            out[name] = (os.path.getsize(path), os.path.getsize(stripped) if ok else None)
        self.results["sizes"] = out

    def cleanup(self):
        self.stop_beacon()
        if self.session is not None:
            self.session.close()
        shutil.rmtree(self.work, ignore_errors=True)


def fmt_list(values):
    return "[" + ", ".join("%.0f" % v for v in values) + "] µs"


def start_xvfb(workdir):
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_fd], [], [], 0.5)
        if ready:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_fd)
    if not number.endswith(b"\n"):
        proc.kill()
        raise e2e.E2EError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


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


# --- the table --------------------------------------------------------------------------------


def median(values):
    return statistics.median(values) if values else float("nan")


def worst(errors):
    return max(errors, key=abs) if errors else float("nan")


def ms(us, signed=True):
    return ("%+.2f" if signed else "%.2f") % (us / 1000.0)


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    load = open("/proc/loadavg").read().split()[:3]
    return "%d cores (nproc), %s, Linux %s, load average at start %s" % (
        os.cpu_count(), model, platform.release(), " ".join(load))


def render(results, machine_text, elapsed):
    out = []
    add = out.append
    add("# Performance")
    add("")
    add("Measured by `make bench` (bench/run_bench.sh); this file is written by it. Machine: %s. "
        "The machine is shared with other builds, so every figure is a median or a worst case "
        "over repeated probes, measured side by side in one run (%.0f s)." % (machine_text, elapsed))
    add("")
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
    goal_met = bool(results["latency"])
    for r in results["latency"]:
        ref_med = median(r["ref"])
        nping_err = [v - ref_med for v in r["nping"]]
        quill_err = [v * 1000 - ref_med for v in r["quill"]]
        paired = [q * 1000 - w for q, w in zip(r["quill"], r["quill_wire"])] \
            if len(r["quill"]) == len(r["quill_wire"]) else []
        within = sum(1 for e in quill_err if abs(e) <= 1000)
        within_wire = sum(1 for e in paired if abs(e) <= 1000)
        goal_met = goal_met and within == len(quill_err) == 10
        add("| %d | %s | %s–%s | %s | %s | %s | %s | %s | %d/%d | %s |" % (
            r["delay"], ms(ref_med, False), ms(min(r["ref"]), False), ms(max(r["ref"]), False),
            ms(median(nping_err)), ms(worst(nping_err)), ms(median(quill_err)),
            ms(worst(quill_err)),
            "%s / %s" % (ms(median(paired)), ms(worst(paired))) if paired else "unpaired",
            within, len(quill_err), "%d/%d" % (within_wire, len(paired)) if paired else "–"))
    add("")
    add("Raw values (reference and nping in µs, the program's lines in ms as printed):")
    add("")
    for r in results["latency"]:
        add("- D = %d: reference %s; nping %s; Quillmere %s; wire RTT of the program's probes %s"
            % (r["delay"], fmt_list(r["ref"]), fmt_list(r["nping"]), r["quill"],
               fmt_list(r["quill_wire"])))
    ref_stack = [a - b for r in results["latency"] for a, b in zip(r["ref"], r["ref_wire"])] \
        if all(len(r["ref"]) == len(r["ref_wire"]) for r in results["latency"]) else []
    if ref_stack:
        add("- The reference prober's own overhead (its RTT minus the wire RTT of the same probe): "
            "median %.0f µs, worst %.0f µs." % (median(ref_stack), worst(ref_stack)))
    add("")
    add("Goal \"every Quillmere line within 1 ms of the reference\": **%s**."
        % ("met" if goal_met else "not met"))
    misses = []
    for r in results["latency"]:
        ref_med = median(r["ref"])
        wires = r["quill_wire"] if len(r["quill_wire"]) == len(r["quill"]) else [None] * 10
        for i, (line, wire) in enumerate(zip(r["quill"], wires), 1):
            if abs(line * 1000 - ref_med) > 1000:
                misses.append("D = %d, line %d: %d ms, reference median %s ms, wire RTT of that "
                              "probe %s ms" % (r["delay"], i, line, ms(ref_med, False),
                                               ms(wire, False) if wire is not None else "?"))
    if misses:
        add("Lines outside 1 ms: " + "; ".join(misses) + ".")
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
    b = results.get("bias")
    if b:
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
    rs = results.get("responsive")
    if rs:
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
    st = results.get("startup")
    if st:
        add("## Start-up and footprint")
        add("")
        q = st["quillmere"]
        base = st["baseline"]
        qp, bp = median([r[0] for r in q]), median([r[0] for r in base])
        qm, bm = median([r[2] for r in q]), median([r[2] for r in base])
        add("Time from exec (of `ip netns exec` into the program's namespace) to the first drawing "
            "into the main window, seen through the X DAMAGE extension (bench/first_paint.cpp) on "
            "Xvfb without a window manager; median of %d runs, alternating with a bare Qt Widgets "
            "window with a twelve-row table (bench/qt_baseline.cpp) as the yardstick. Peak "
            "resident memory is VmHWM 300 ms after the first paint." % len(q))
        add("")
        add("| | Quillmere | bare Qt window | ratio |")
        add("|---|---:|---:|---:|")
        add("| exec → first paint, median (ms) | %.1f | %.1f | %.2f |" % (qp / 1000, bp / 1000,
                                                                       qp / bp))
        add("| exec → first paint, min–max (ms) | %.1f–%.1f | %.1f–%.1f | |" % (
            min(r[0] for r in q) / 1000, max(r[0] for r in q) / 1000,
            min(r[0] for r in base) / 1000, max(r[0] for r in base) / 1000))
        add("| map → first paint, median (ms) | %.1f | %.1f | |" % (
            median([r[0] - r[1] for r in q]) / 1000, median([r[0] - r[1] for r in base]) / 1000))
        add("| peak resident memory at start, median (MiB) | %.1f | %.1f | %.2f |" % (
            qm / 1024, bm / 1024, qm / bm))
        if results.get("peak_rss_after_tests_kb"):
            add("| peak resident memory after four latency tests, with accessibility on (MiB) "
                "| %.1f | | |" % (results["peak_rss_after_tests_kb"] / 1024))
        add("")
    sz = results.get("sizes")
    if sz:
        add("| file | size (bytes) | stripped (bytes) |")
        add("|---|---:|---:|")
        for name, (size, stripped) in sz.items():
            add("| %s | %d | %s |" % (name, size, stripped if stripped is not None else "–"))
        if "Quillmere.exe" not in sz:
            add("| Quillmere.exe | not built (`make windows`) | |")
        add("")
    return "\n".join(out), goal_met


def main():
    build, output, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    only = set(sys.argv[4].split(",")) if len(sys.argv) > 4 else None
    machine_text = machine()
    bench = Bench(build, output, artifacts)
    try:
        for name, step in (("latency", bench.latency_accuracy), ("bias", bench.first_probe_bias),
                           ("responsive", bench.responsiveness), ("startup", bench.startup),
                           ("sizes", bench.sizes)):
            if only is None or name in only:
                step()
    finally:
        bench.cleanup()
    if "latency" not in bench.results:
        bench.results["latency"] = []
    text, _ = render(bench.results, machine_text, time.monotonic() - T0)
    print(text)
    if only is None or "write" in only:
        with open(output, "w") as f:
            f.write(text + "\n")
        say("wrote", output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

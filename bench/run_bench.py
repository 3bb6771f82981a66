"""The benchmarks of `make bench`: latency accuracy, first-probe bias, responsiveness, start-up
and footprint of the real Linux program, side by side with a reference prober and nping in one
run; the same for Quillmere.exe under Wine against a Windows-side reference prober; and the
latency lines of both builds while a stream of datagrams keeps the window busy. Prints the table
and writes it to docs/performance.md.

Run through bench/run_bench.sh (root: it builds two network namespaces with bench_session.sh).
Every program and nping runs inside the program's namespace, where the QoS names resolve to the
beacon stand-in (192.0.2.1) and nothing else resolves; every wait and loop is bounded.

    bench_session.sh -- /usr/bin/python3 run_bench.py BUILD_DIR OUTPUT_MD ARTIFACTS_DIR \
        [--windows WINDOWS_BUILD_DIR] [--only STEP,...]

WINDOWS_BUILD_DIR holds Quillmere.exe and bench/windows (the bench's own cross build); without it
the Windows rows are left out.
"""

import argparse
import contextlib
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
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import quill_e2e as e2e  # noqa: E402
from wine_session import Wine, windows_path  # noqa: E402

DELAYS_MS = [0, 5, 20, 100]
RESOLVER_DELAY_MS = 200
RESOLVER_BEACON_DELAY_MS = 5
STARTUP_RUNS = 20
STREAM_RATE_HZ = 100
# The busy runs: the stream starts as the latency window opens and ends before its summary (probes
# leave 1 to 10 s after the window opens, the summary 1 s after the last), so every datagram of it
# is a line of the text read after the summary.
BUSY_STREAM_SECONDS = 10.8
BUSY_DELAYS_MS = [0, 5, 20, 100]
WINDOWS_STARTUP_RUNS = 20
# The row of ROW in the list, counted from 0 (bench-driver.exe right-clicks it).
ROW_INDEX = 6
PROBE_PORT = 3075
NPING_SOURCE_PORT = 40000
PROBE_HEX = "ffff010203040000ffff010203040000"
ROW = "neu"
BEACON = "192.0.2.1"
PROGRAM_ADDR = "192.0.2.2"


def say(*parts):
    print("[bench %6.1f]" % (time.monotonic() - T0), *parts, file=sys.stderr, flush=True)


T0 = time.monotonic()


class Bench:
    def __init__(self, build, output, artifacts, windows_build=None):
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
        self.windows_build = os.path.abspath(windows_build) if windows_build else None
        self.wine = None
        self.wine_xvfb = None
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

    def start_stream(self, seconds, log=None):
        """The 100/s stream of one-byte datagrams from the beacon's namespace to the probe port."""
        return subprocess.Popen(self.in_beacon(
            [sys.executable, os.path.join(HERE, "stream_sender.py"), "--to", PROGRAM_ADDR,
             "--rate", str(STREAM_RATE_HZ), "--seconds", str(seconds), "--log",
             log or self.path("stream.txt")]))

    def latency_test(self, s, main_window, timeout=40, stream=False):
        """One latency test on the row ROW; returns the latency lines' values (ms), in order, and
        the window's text. With stream, a stream of datagrams hits the probe port from the moment
        the window opens; the text is read once the stream has ended."""
        rows = s.table_rows(main_window)
        row = [r[0] for r in rows].index(ROW)
        s.right_click_row(main_window, row)
        s.wait_menu()
        s.choose_menu_entry(1)
        window = s.wait_window(e2e.LATENCY_TITLE)
        sender = self.start_stream(BUSY_STREAM_SECONDS) if stream else None
        box = s.text_box(window)
        e2e.wait_until("the summary", lambda: "仅供参考" in s.text_of(box), timeout, 0.2)
        if sender is not None:
            sender.wait(30)
            time.sleep(0.3)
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

    # --- 4. latency lines of a busy window (the Linux build) --------------------------------------

    def linux_busy(self):
        say("busy window (Linux): a %d Hz stream during each latency test" % STREAM_RATE_HZ)
        s, main_window = self.new_session("busy")
        rows = []
        try:
            for delay in BUSY_DELAYS_MS:
                self.start_beacon(delay)
                capture = self.start_capture()
                ref, _ = self.reference()
                t_quill = time.time()
                lines, _ = self.latency_test(s, main_window, stream=True)
                t_end = time.time()
                packets = self.stop_capture(capture)
                self.stop_beacon()
                rows.append({"delay": delay, "ref": ref,
                             "busy": pair_lines(packets, lines, t_quill, t_end)})
                say("  D = %d ms: %s" % (delay, describe_busy(rows[-1])))
            s.focus(e2e.MAIN_TITLE)
            s.key("Escape")
            s.wait_exit(10)
        finally:
            self.end_program()
            self.stop_beacon()
        self.results["linux_busy"] = rows

    # --- 5. the Windows build under Wine ----------------------------------------------------------

    def windows_exe(self, name):
        return os.path.join(self.windows_build, "bench", "windows", name)

    def start_wine(self):
        if self.wine is None:
            self.wine_xvfb, display = start_xvfb(self.work)
            self.wine = Wine(os.path.join(self.windows_build, "wine", "cp936"), display,
                             self.ns_prog)
        return self.wine

    def windows_reference(self, count=10):
        result = self.wine.run(self.windows_exe("reference-prober.exe"), BEACON, "--count",
                               count, "--interval-ms", 200, timeout=60)
        return [float(m.group(1)) for m in re.finditer(r"(?m)^probe \d+ rtt_us ([\d.]+)\s*$",
                                                        result.stdout)]

    def windows_latency_test(self, stream=False):
        """windows_latency_test_once, tried a second time when the driver fails (and said)."""
        try:
            return self.windows_latency_test_once(stream)
        except e2e.E2EError as error:
            say("  the driver failed, once more: %s" % error)
            self.results.setdefault("windows_retries", []).append(str(error))
            return self.windows_latency_test_once(stream)

    def windows_latency_test_once(self, stream=False):
        """One latency test of Quillmere.exe through bench-driver.exe; the lines' values (ms) and
        the window's text. With stream, as latency_test."""
        hold_ms = 1000 if stream else 0
        driver = self.wine.popen(self.windows_exe("bench-driver.exe"),
                                 windows_path(os.path.join(self.windows_build, "Quillmere.exe")),
                                 ROW_INDEX, hold_ms)
        watchdog = threading.Timer(120, driver.kill)
        watchdog.start()
        sender, text, output = None, [], []
        try:
            for line in driver.stdout:
                line = line.rstrip("\r\n")
                output.append(line)
                if line == "open" and stream:
                    sender = self.start_stream(BUSY_STREAM_SECONDS)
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

    def windows_latency(self):
        if not self.windows_build:
            return
        self.start_wine()
        rows = []
        for delay in DELAYS_MS:
            say("Windows latency accuracy, calm and busy, beacon delay %d ms" % delay)
            self.start_beacon(delay)
            capture = self.start_capture()
            t_ref = time.time()
            ref = self.windows_reference()
            t_calm = time.time()
            calm, _ = self.windows_latency_test()
            t_busy = time.time()
            busy, _ = self.windows_latency_test(stream=True)
            t_end = time.time()
            # The calm runs again while nothing lets the cores go idle.
            with cores_kept_awake():
                t_awake = time.time()
                awake_ref = self.windows_reference()
                t_awake_quill = time.time()
                awake, _ = self.windows_latency_test()
                t_awake_end = time.time()
            packets = self.stop_capture(capture)
            self.stop_beacon()
            rows.append({"delay": delay, "ref": ref,
                         "ref_wire": self.wire_rtts(packets, PROBE_PORT, t_ref, t_calm),
                         "quill": calm,
                         "quill_wire": self.wire_rtts(packets, PROBE_PORT, t_calm, t_busy),
                         "busy": pair_lines(packets, busy, t_busy, t_end),
                         "awake_ref": awake_ref,
                         "awake_ref_wire": self.wire_rtts(packets, PROBE_PORT, t_awake,
                                                          t_awake_quill),
                         "awake": awake,
                         "awake_wire": self.wire_rtts(packets, PROBE_PORT, t_awake_quill,
                                                      t_awake_end)})
            say("  reference %s" % fmt_list(ref))
            say("  Quillmere.exe %s ms, wire %s" % (calm, fmt_list(rows[-1]["quill_wire"])))
            say("  busy: %s" % describe_busy(rows[-1]))
        self.results["windows_latency"] = rows

    def windows_startup(self):
        if not self.windows_build:
            return
        wine = self.start_wine()
        say("Windows start-up: %d runs each of Quillmere.exe and a bare Win32 list window, "
            "alternating" % WINDOWS_STARTUP_RUNS)
        programs = (("quillmere", os.path.join(self.windows_build, "Quillmere.exe"),
                     e2e.MAIN_TITLE),
                    ("baseline", self.windows_exe("list-baseline.exe"), "list-baseline"))
        runs = {"quillmere": [], "baseline": []}
        # One run of each first, untimed: the wineserver and Wine's own services are up and the
        # files are in the page cache before anything counts.
        for i in range(WINDOWS_STARTUP_RUNS + 1):
            for name, program, title in programs:
                result = subprocess.run(
                    [self.first_paint, "--title", title, "--settle-ms", "300", "--"] +
                    wine.command(program), env=wine.env, capture_output=True, text=True,
                    timeout=60, cwd=os.path.dirname(program))
                values = dict(l.split() for l in result.stdout.splitlines() if " " in l)
                if result.returncode != 0 or "painted_us" not in values:
                    raise e2e.E2EError("first-paint %s: %s" % (name, result.stderr))
                if i > 0:
                    runs[name].append((int(values["painted_us"]), int(values["mapped_us"]),
                                       int(values["vm_hwm_kb"])))
        self.results["windows_startup"] = runs
        say("  Quillmere.exe painted (ms) %s" % [round(r[0] / 1000, 1) for r in runs["quillmere"]])
        say("  list window   painted (ms) %s" % [round(r[0] / 1000, 1) for r in runs["baseline"]])

    # --- 6. start-up and footprint ----------------------------------------------------------------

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
        files = [("quillmere", self.program), ("qt-baseline", self.baseline)]
        if self.windows_build:
            files += [("Quillmere.exe", os.path.join(self.windows_build, "Quillmere.exe")),
                      ("list-baseline.exe", self.windows_exe("list-baseline.exe"))]
        for name, path in files:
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
        if self.wine is not None:
            self.wine.close()
        if self.wine_xvfb is not None:
            self.wine_xvfb.terminate()
            self.wine_xvfb.wait(5)
        shutil.rmtree(self.work, ignore_errors=True)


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
    ref_stack = prober_overhead(results["latency"])
    if ref_stack:
        add("- The reference prober's own overhead (its RTT minus the wire RTT of the same probe): "
            "median %.0f µs, worst %.0f µs." % (median(ref_stack), worst(ref_stack)))
    add("")
    add("Goal \"every Quillmere line within 1 ms of the reference\": **%s**."
        % ("met" if goal_met else "not met"))
    misses = [m for r in results["latency"] for m in misses_of(
        "D = %d" % r["delay"], r["quill"], median(r["ref"]), own_wires(r))]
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
    wl = results.get("windows_latency")
    if wl:
        render_windows_latency(add, wl)
        for error in results.get("windows_retries", []):
            add("A latency test through bench-driver.exe failed and was run again: %s" % error)
            add("")
    busy = [("Linux (Qt)", r) for r in results.get("linux_busy", [])] + \
        [("Windows (Wine)", r) for r in (wl or [])]
    if busy:
        render_busy(add, busy)
    st = results.get("startup")
    if st:
        add("## Start-up and footprint")
        add("")
        add("Time from exec (of `ip netns exec` into the program's namespace) to the first drawing "
            "into the main window, seen through the X DAMAGE extension (bench/first_paint.cpp) on "
            "Xvfb without a window manager; median of %d runs, alternating with a bare Qt Widgets "
            "window with a twelve-row table (bench/qt_baseline.cpp) as the yardstick. Peak "
            "resident memory is VmHWM 300 ms after the first paint." % len(st["quillmere"]))
        add("")
        startup_table(add, st, "Quillmere", "bare Qt window")
        if results.get("peak_rss_after_tests_kb"):
            add("| peak resident memory after four latency tests, with accessibility on (MiB) "
                "| %.1f | | |" % (results["peak_rss_after_tests_kb"] / 1024))
        add("")
    ws = results.get("windows_startup")
    if ws:
        render_windows_startup(add, ws)
    sz = results.get("sizes")
    if sz:
        add("## File sizes")
        add("")
        add("| file | size (bytes) | stripped (bytes) |")
        add("|---|---:|---:|")
        for name, (size, stripped) in sz.items():
            add("| %s | %d | %s |" % (name, size, stripped if stripped is not None else "–"))
        if "Quillmere.exe" in sz:
            add("")
            add("Quillmere.exe and list-baseline.exe are the files measured above, cross-built by "
                "`make bench` in build/bench-windows with the windows preset's settings (Release, "
                "mingw-w64 i686).")
        add("")
    return "\n".join(out), goal_met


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


def prober_overhead(rows):
    """The reference prober's RTTs minus the wire RTTs of the same probes (µs), when paired."""
    if not all(len(r["ref"]) == len(r["ref_wire"]) for r in rows):
        return []
    return [a - b for r in rows for a, b in zip(r["ref"], r["ref_wire"])]


def line_errors(lines, ref_med, wires=None):
    """The figures of one set of latency lines (ms) against the reference median (µs) and,
    where known, against each line's own wire RTT (µs)."""
    errors = [v * 1000 - ref_med for v in lines]
    paired = [v * 1000 - w for v, w in zip(lines, wires or []) if w is not None] \
        if wires is not None and len(wires) == len(lines) else []
    return {"errors": errors, "paired": paired,
            "within": sum(1 for e in errors if abs(e) <= 1000),
            "within_wire": sum(1 for e in paired if abs(e) <= 1000)}


def error_cells(f, count):
    return "%s | %s | %s | %d/%d | %s" % (
        ms(median(f["errors"])), ms(worst(f["errors"])),
        "%s / %s" % (ms(median(f["paired"])), ms(worst(f["paired"]))) if f["paired"]
        else "unpaired", f["within"], count,
        "%d/%d" % (f["within_wire"], len(f["paired"])) if f["paired"] else "–")


def own_wires(row):
    """The wire RTT of each line's own probe, or None for each when they do not pair."""
    if len(row["quill_wire"]) == len(row["quill"]):
        return row["quill_wire"]
    return [None] * len(row["quill"])


def misses_of(label, lines, ref_med, wires):
    out = []
    for i, (line, wire) in enumerate(zip(lines, wires), 1):
        if abs(line * 1000 - ref_med) > 1000:
            out.append("%s, line %d: %d ms, reference median %s ms, wire RTT of that probe %s ms"
                       % (label, i, line, ms(ref_med, False),
                          ms(wire, False) if wire is not None else "?"))
    return out


def render_windows_latency(add, rows):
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
    add("| D (ms) | reference median RTT (ms) | reference spread (ms) | Quillmere.exe median err | "
        "Quillmere.exe worst err | Quillmere.exe − wire, median / worst | lines within 1 ms of "
        "reference | of own wire RTT |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|")
    goal_met = True
    misses = []
    for r in rows:
        ref_med = median(r["ref"])
        f = line_errors(r["quill"], ref_med, r["quill_wire"])
        goal_met = goal_met and f["within"] == len(r["quill"]) == 10
        add("| %d | %s | %s–%s | %s |" % (
            r["delay"], ms(ref_med, False), ms(min(r["ref"] or [float("nan")]), False),
            ms(max(r["ref"] or [float("nan")]), False), error_cells(f, len(r["quill"]))))
        misses += misses_of("D = %d" % r["delay"], r["quill"], ref_med, own_wires(r))
    add("")
    add("Raw values (reference in µs, the program's lines in ms as printed):")
    add("")
    for r in rows:
        add("- D = %d: reference %s; Quillmere.exe %s; wire RTT of the program's probes %s"
            % (r["delay"], fmt_list(r["ref"]), r["quill"], fmt_list(r["quill_wire"])))
    stack = prober_overhead(rows)
    if stack:
        add("- The Windows reference prober's own overhead under Wine (its RTT minus the wire RTT "
            "of the same probe): median %.0f µs, worst %.0f µs." % (median(stack), worst(stack)))
    add("")
    add("Goal \"every Quillmere.exe line within 1 ms of the reference\": **%s**."
        % ("met" if goal_met else "not met"))
    if misses:
        add("Lines outside 1 ms: " + "; ".join(misses) + ".")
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
        add("The calm tests again, each core kept out of idle by a busy loop at the lowest "
            "priority (`nice -n 19`), in the same run:")
        add("")
        add("| D (ms) | reference median RTT (ms) | reference spread (ms) | Quillmere.exe median err "
            "| Quillmere.exe worst err | Quillmere.exe − wire, median / worst | lines within 1 ms "
            "of reference | of own wire RTT |")
        add("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for r in rows:
            ref_med = median(r["awake_ref"])
            f = line_errors(r["awake"], ref_med, r["awake_wire"])
            add("| %d | %s | %s–%s | %s |" % (
                r["delay"], ms(ref_med, False), ms(min(r["awake_ref"] or [float("nan")]), False),
                ms(max(r["awake_ref"] or [float("nan")]), False),
                error_cells(f, len(r["awake"]))))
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
    add("")


def render_busy(add, rows):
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
            % (build, "met" if met else "not met"))
        if misses.get(build):
            add("Lines outside 1 ms: " + "; ".join(misses[build]) + ".")
        add("")


def render_windows_startup(add, runs):
    add("## Start-up of the Windows build (Wine)")
    add("")
    add("Time from exec (of `ip netns exec … wine PROGRAM.exe`) to the first drawing into the "
        "main window's X window (Wine gives it the window's caption as its name), seen through "
        "the X DAMAGE extension (bench/first_paint.cpp) on Xvfb; median of %d runs, alternating "
        "with a bare Win32 window with a twelve-row list view (bench/windows/list_baseline.cpp). "
        "The wineserver runs before the first run and one untimed run of each comes first, so "
        "neither pays for starting Wine's own services (wineserver, services.exe, explorer.exe), "
        "which a user pays once per session. Peak resident memory is VmHWM, 300 ms after the "
        "first paint, of the process first-paint started: Wine's loader runs the Windows program "
        "in that same process, so it is the program's own peak, including the parts of Wine's "
        "DLLs it touched (shared with other Wine processes), without the wineserver and the "
        "service processes." % len(runs["quillmere"]))
    add("")
    startup_table(add, runs, "Quillmere.exe", "bare Win32 list window")
    add("")


def startup_table(add, runs, name, baseline):
    """The start-up rows of the program against its yardstick (first-paint's readings)."""
    q, base = runs["quillmere"], runs["baseline"]
    qp, bp = median([r[0] for r in q]), median([r[0] for r in base])
    qm, bm = median([r[2] for r in q]), median([r[2] for r in base])
    add("| | %s | %s | ratio |" % (name, baseline))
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


def wine_version():
    try:
        return subprocess.run(["wine", "--version"], capture_output=True, text=True,
                              timeout=20).stdout.strip() or "?"
    except (OSError, subprocess.TimeoutExpired):
        return "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("output")
    parser.add_argument("artifacts")
    parser.add_argument("--windows", help="the bench's Windows cross build (Quillmere.exe)")
    parser.add_argument("--only", help="comma-separated steps (and 'write' to write the file)")
    args = parser.parse_args()
    only = set(args.only.split(",")) if args.only else None
    machine_text = machine()
    bench = Bench(args.build, args.output, args.artifacts, args.windows)
    try:
        for name, step in (("latency", bench.latency_accuracy), ("bias", bench.first_probe_bias),
                           ("responsive", bench.responsiveness), ("busy", bench.linux_busy),
                           ("windows", bench.windows_latency), ("startup", bench.startup),
                           ("windows_startup", bench.windows_startup), ("sizes", bench.sizes)):
            if only is None or name in only:
                step()
    finally:
        bench.cleanup()
    if "latency" not in bench.results:
        bench.results["latency"] = []
    text, _ = render(bench.results, machine_text, time.monotonic() - T0)
    print(text)
    if only is None or "write" in only:
        with open(args.output, "w") as f:
            f.write(text + "\n")
        say("wrote", args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

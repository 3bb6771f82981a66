"""The session of one `make bench` run, shared by every measurement: the two network namespaces
that bench_session.sh made, a scratch folder, the programs under test, and what a measurement
starts in the namespaces (the beacon stand-in, tcpdump on the link, a stream of datagrams, the
Linux program in its X session, Xvfb, Wine). Each measurement keeps its figures in `results`,
which the report reads.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import quill_e2e as e2e  # noqa: E402
from wine_session import Wine  # noqa: E402

DELAYS_MS = [0, 5, 20, 100]
STREAM_RATE_HZ = 100
# The busy runs: the stream starts as the latency window opens and ends before its summary (probes
# leave 1 to 10 s after the window opens, the summary 1 s after the last), so every datagram of it
# is a line of the text read after the summary.
BUSY_STREAM_SECONDS = 10.8
PROBE_PORT = 3075
ROW = "neu"
BEACON = "192.0.2.1"
PROGRAM_ADDR = "192.0.2.2"

T0 = time.monotonic()


def say(*parts):
    print("[bench %6.1f]" % (time.monotonic() - T0), *parts, file=sys.stderr, flush=True)


class BenchSession:
    """The run's namespaces, scratch folder and programs; `results` holds what each measurement
    found, under its own key."""

    def __init__(self, build, artifacts, windows_build=None):
        self.build = os.path.abspath(build)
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

    def in_prog(self, argv):
        return ["ip", "netns", "exec", self.ns_prog] + list(argv)

    def in_beacon(self, argv):
        return ["ip", "netns", "exec", self.ns_beacon] + list(argv)

    def path(self, name):
        """A fresh file name in the scratch folder, numbered in the order of the run."""
        self.runs += 1
        return os.path.join(self.work, "%02d-%s" % (self.runs, name))

    # --- the beacon's namespace -------------------------------------------------------------------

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
            stop(self.beacon)
            self.beacon = None

    def start_stream(self, seconds, log=None):
        """The 100/s stream of one-byte datagrams from the beacon's namespace to the probe port."""
        return subprocess.Popen(self.in_beacon(
            [sys.executable, os.path.join(HERE, "stream_sender.py"), "--to", PROGRAM_ADDR,
             "--rate", str(STREAM_RATE_HZ), "--seconds", str(seconds), "--log",
             log or self.path("stream.txt")]))

    # --- the wire ---------------------------------------------------------------------------------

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
        """The captured datagrams: (time, source, source port, destination, port, length)."""
        proc, out = capture
        time.sleep(0.2)
        proc.send_signal(signal.SIGINT)
        stop(proc, terminate=False)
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

    # --- the Linux program ------------------------------------------------------------------------

    def start_program(self, name, prefix_extra=(), extra_env=None):
        """Starts the program in its namespace with a home folder of its own; the X session and its
        main window."""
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

    def quit_program(self, timeout=10):
        """Closes the main window with Esc and waits for the program to end."""
        self.session.escape(e2e.MAIN_TITLE)
        self.session.wait_exit(timeout)

    def end_program(self):
        """Stops the program of the session if it still runs (the session itself stays)."""
        s = self.session
        if s is not None and s.running():
            stop(s.program)

    def open_latency_window(self, main_window):
        """Right-clicks the row ROW and chooses the latency test; the latency window."""
        s = self.session
        rows = s.table_rows(main_window)
        s.right_click_row(main_window, [r[0] for r in rows].index(ROW))
        s.wait_menu()
        s.choose_menu_entry(1)
        return s.wait_window(e2e.LATENCY_TITLE)

    def close_latency_window(self):
        self.session.escape(e2e.LATENCY_TITLE)
        self.session.wait_window_gone(e2e.LATENCY_TITLE, 10)

    def latency_test(self, main_window, timeout=40, stream=False):
        """One latency test on the row ROW; returns the latency lines' values (ms), in order, and
        the window's text. With stream, a stream of datagrams hits the probe port from the moment
        the window opens; the text is read once the stream has ended."""
        s = self.session
        window = self.open_latency_window(main_window)
        sender = self.start_stream(BUSY_STREAM_SECONDS) if stream else None
        box = s.text_box(window)
        e2e.wait_until("the summary", lambda: "仅供参考" in s.text_of(box), timeout, 0.2)
        if sender is not None:
            sender.wait(30)
            time.sleep(0.3)
        text = s.text_of(box)
        values = [int(v) for v in re.findall(r"本机到 .*? 的UDP延迟: (-?\d+)\n", text)]
        self.close_latency_window()
        return values, text

    # --- displays and Wine ------------------------------------------------------------------------

    def windows_exe(self, name):
        return os.path.join(self.windows_build, "bench", "windows", name)

    def start_wine(self):
        """The run's one wineserver, in the program's namespace, on an Xvfb of its own."""
        if self.wine is None:
            self.wine_xvfb, display = start_xvfb()
            self.wine = Wine(os.path.join(self.windows_build, "wine", "cp936"), display,
                             self.ns_prog)
        return self.wine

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


def stop(proc, terminate=True):
    """Ends a process we started: SIGTERM (unless already signalled), then SIGKILL after 5 s."""
    if terminate:
        proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(5)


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


def start_xvfb():
    """An Xvfb on a free display; the process and the display's name."""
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

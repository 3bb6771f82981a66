"""Odd beacons and odd datagrams against the real latency window, three tests in one program run.

The test starts the beacon itself in the beacon's namespace, with other options for each test:
1. --duplicates 2: every probe is answered twice; the box holds 20 latency lines and the summary
   reads "成功接收20次".
2. --silent, and 5 datagrams of 0 bytes from the beacon's address while probing (each confirmed
   read by the program through the kernel's InDatagrams): the box holds only the summary, which
   reads "成功接收0次".
3. --silent, and datagrams from other senders, each group confirmed read before the next: 3 of
   65 507 bytes (the largest UDP payload) from 192.0.2.1, 4 of 16 bytes from 4 ports of another
   host (192.0.2.3, an address the test adds to the beacon's side), 4 of 16 bytes from loop-back
   inside the program's namespace: 11 lines and "成功接收11次", exactly.
In every test the program read as many datagrams as were sent (InDatagrams), none was dropped
(RcvbufErrors), the ten probes reached the beacon, and the window closes with Esc.

usage: netns_session.sh -- python3 beacon_modes_e2e_test.py PROGRAM QUILL_BEACON ARTIFACTS_DIR
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import abuse_common as abuse  # noqa: E402
import quill_e2e as e2e  # noqa: E402

PROBES = 10
OTHER_HOST = "192.0.2.3"


class Beacon:
    def __init__(self, binary, ns, workdir):
        self.binary, self.ns, self.workdir = binary, ns, workdir
        self.proc = None
        self.runs = 0

    def start(self, *options):
        self.stop()
        self.runs += 1
        self.log = os.path.join(self.workdir, "beacon-%d.log" % self.runs)
        ready = os.path.join(self.workdir, "beacon-%d.ready" % self.runs)
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", self.ns, self.binary, "--bind",
             e2e.beacon_address(), "--port", "3075", "--log", self.log,
             "--ready-file", ready, "--max-seconds", "120"] + list(options),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_until("the beacon %s" % " ".join(options), lambda: os.path.exists(ready), 10)

    def stop(self):
        if self.proc is not None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
            self.proc = None


def main():
    program, beacon_bin, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    prog_ns = e2e.session_variables("QM_NS_PROG")[0]
    beacon_ns = abuse.beacon_namespace(prog_ns)
    prog_addr = e2e.prog_address()
    beacon_addr = e2e.beacon_address()
    # Another sender on the beacon's side; the namespace goes away with the test.
    subprocess.run(["ip", "-n", beacon_ns, "address", "add", OTHER_HOST + "/24", "dev",
                    "qm-beacon"], check=True, timeout=10)
    check = e2e.Checks()
    figures = {}

    workdir = tempfile.mkdtemp(prefix="quill-beacon-modes.")
    home = os.path.join(workdir, "home")
    os.mkdir(home)
    beacon = Beacon(beacon_bin, beacon_ns, workdir)
    try:
        with e2e.Session("beacon-modes", artifacts) as s:
            s.launch([program], home=home, prefix=["ip", "netns", "exec", prog_ns])
            main_window = s.wait_window(e2e.MAIN_TITLE)

            def run(name, beacon_options, expected, during=None):
                """One latency test; during(read_so_far) sends stray datagrams while probing and
                returns how many it sent."""
                beacon.start(*beacon_options)
                before = abuse.udp_counters(prog_ns)
                window, box, opened, location = abuse.open_latency_window(s, main_window, "neu")
                e2e.wait_until("the second probe", lambda: len(e2e.beacon_log(beacon.log)) >= 2,
                               10, 0.05)
                stray = during(before) if during else 0
                abuse.wait_summary(s, box, opened, "the summary of %s" % name)
                time.sleep(0.5)
                text = s.text_of(box)
                s.screenshot(name)
                lines, summary, rest = abuse.split_text(text)
                kernel = abuse.counter_delta(before, abuse.udp_counters(prog_ns))
                probes = abuse.probes_from(beacon.log, prog_addr)
                copies = 2 if "--duplicates" in beacon_options else 1
                answers = 0 if "--silent" in beacon_options else copies * len(probes)
                figures[name] = {"summary": summary, "lines": len(lines), "kernel": kernel,
                                 "stray": stray}
                check(len(probes) == PROBES, "%s: the beacon received %d probes"
                      % (name, len(probes)))
                check(summary == (PROBES, expected), "%s: summary %r, expected (10, %d)"
                      % (name, summary, expected))
                check(len(lines) == expected and abuse.count_lines_after(rest) == 0,
                      "%s: %d lines before the summary, %d after"
                      % (name, len(lines), abuse.count_lines_after(rest)))
                check(all(place == location for place, _ in lines),
                      "%s: a line with another location" % name)
                check(kernel["InDatagrams"] == answers + stray and kernel["RcvbufErrors"] == 0,
                      "%s: the program read %d datagrams (dropped %d), sent to it %d + %d"
                      % (name, kernel["InDatagrams"], kernel["RcvbufErrors"], answers, stray))
                if expected == 0:
                    check(text == "\nUDP延迟测试结束.发送10次,成功接收0次\n\n由于R6S服务器众多,"
                          "该数据仅供参考", "%s: the box holds more than the summary: %r"
                          % (name, text))
                s.escape(e2e.LATENCY_TITLE)
                s.wait_window_gone(e2e.LATENCY_TITLE, 10)

            def confirmed(before, count, what):
                """Waits until the program has read count datagrams more than before."""
                target = before["InDatagrams"] + count
                abuse.wait_counter(prog_ns, "InDatagrams", target, 10, what)

            def zero_length(before):
                report = abuse.send(beacon_ns, 5, size=0, source=beacon_addr, to=prog_addr)
                confirmed(before, report["sent"], "5 zero-length datagrams read")
                return report["sent"]

            def other_senders(before):
                sent = 0
                for count, size, ns, source, sockets in (
                        (3, 65507, beacon_ns, beacon_addr, 1),
                        (4, 16, beacon_ns, OTHER_HOST, 4),
                        (4, 16, prog_ns, "127.0.0.1", 2)):
                    report = abuse.send(ns, count, size=size, sockets=sockets, source=source,
                                        to=prog_addr if ns == beacon_ns else "127.0.0.1")
                    sent += report["sent"]
                    confirmed(before, sent, "%d datagrams from %s read" % (count, source))
                return sent

            run("duplicates", ["--duplicates", "2", "--delay-ms", "20"], 2 * PROBES)
            run("silent-zero-length", ["--silent"], 0, zero_length)
            run("silent-other-senders", ["--silent"], 11, other_senders)

            check.escape_ends_the_program(s)
    finally:
        beacon.stop()
        subprocess.run(["rm", "-rf", workdir], timeout=30)
    print("figures:", figures)
    return check.report()


if __name__ == "__main__":
    e2e.run_main(main)

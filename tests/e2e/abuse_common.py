"""Shared pieces of the network-abuse end-to-end tests (flood_e2e_test.py, beacon_modes_e2e_test.py).

The tests run under netns_session.sh, which exports QM_NS_PROG (qm-prog-ID); the beacon's
namespace of the same run is qm-beacon-ID (tools/netns/lib.sh names both). Senders run there, or
in the program's namespace for loop-back datagrams. The kernel's UDP counters of the program's
namespace (/proc/net/snmp, per namespace) say how many datagrams its one UDP socket read
(InDatagrams, counted at each read, zero-length ones included) and how many the kernel dropped
before it could (RcvbufErrors: the socket's queue was full).
"""

import json
import os
import re
import subprocess
import time

import quill_e2e as e2e

FLOOD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "flood",
                     "udp_flood.py")
LINE = re.compile(r"本机到 (.*?) 的UDP延迟: (-?\d+)\n")
SUMMARY = re.compile(r"\nUDP延迟测试结束\.发送(\d+)次,成功接收(\d+)次\n\n由于R6S服务器众多,该数据仅供参考")


def beacon_namespace(prog_ns):
    name = re.sub(r"^qm-prog-", "qm-beacon-", prog_ns)
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True, timeout=10)
    if name == prog_ns or name not in listed.stdout.split():
        raise e2e.E2EError("no beacon namespace %s beside %s" % (name, prog_ns))
    return name


def udp_counters(ns):
    """The Udp line of /proc/net/snmp inside the namespace, as a dict."""
    out = subprocess.run(["ip", "netns", "exec", ns, "cat", "/proc/net/snmp"],
                         capture_output=True, text=True, timeout=10, check=True).stdout
    rows = [line.split()[1:] for line in out.splitlines() if line.startswith("Udp:")]
    return {name: int(value) for name, value in zip(rows[0], rows[1])}


def counter_delta(before, after):
    return {k: after[k] - before[k] for k in ("InDatagrams", "NoPorts", "InErrors",
                                              "RcvbufErrors")}


def send(ns, count, size=16, seconds=0.0, sockets=1, source="0.0.0.0", to="192.0.2.2",
         port=3075, background=False):
    """Runs the sender in namespace ns; returns its report (a dict), or the Popen when
    background (then finish() gives the report)."""
    argv = ["ip", "netns", "exec", ns, "/usr/bin/python3", FLOOD, "--to", to, "--port", str(port),
            "--count", str(count), "--size", str(size), "--seconds", str(seconds),
            "--sockets", str(sockets), "--from", source, "--max-seconds", "60"]
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return proc if background else finish(proc)


def finish(proc, timeout=90):
    out, err = proc.communicate(timeout=timeout)
    if proc.returncode != 0 or not out.strip():
        raise e2e.E2EError("the sender failed (%s): %s %s" % (proc.returncode, out, err))
    report = json.loads(out.strip().splitlines()[-1])
    e2e.log("sender", report)
    return report


def split_text(text):
    """(latency lines before the summary, (sent, received) of the summary or None, the text after
    the summary)."""
    match = SUMMARY.search(text)
    body = text[:match.start()] if match else text
    lines = LINE.findall(body)
    if "".join("本机到 %s 的UDP延迟: %s\n" % line for line in lines) != body:
        raise e2e.E2EError("the text before the summary is not made of latency lines: %r"
                           % body[:400])
    if not match:
        return lines, None, ""
    return lines, (int(match.group(1)), int(match.group(2))), text[match.end():]


def count_lines_after(rest):
    """Latency lines appended after the summary (the first one is glued to its last line)."""
    return rest.count("本机到 ")


def wait_counter(ns, key, target, timeout, what):
    return e2e.wait_until(what, lambda: udp_counters(ns)[key] >= target, timeout, 0.05)


def probes_from(log_path, prog_addr):
    """The beacon log's entries that came from the program's probe port."""
    return [p for p in e2e.beacon_log(log_path) if p[1] == "%s:3075" % prog_addr]


def open_latency_window(s, main_window, code):
    """Right-click the row of code, choose the test entry; returns (window, text box, the
    monotonic time the window was seen, its row's location)."""
    rows = s.table_rows(main_window)
    row = [r[0] for r in rows].index(code)
    s.right_click_row(main_window, row)
    s.wait_menu()
    s.choose_menu_entry(1)
    window = s.wait_window(e2e.LATENCY_TITLE)
    opened = time.monotonic()
    return window, s.text_box(window), opened, rows[row][1]


def wait_summary(s, box, opened, what="the summary"):
    """Waits until the box holds the summary, at most until 20 s after the window opened."""
    def finished():
        s._check_alive()
        return SUMMARY.search(s.text_of(box))

    e2e.wait_until(what, finished, max(1, opened + 20 - time.monotonic()), 0.1)

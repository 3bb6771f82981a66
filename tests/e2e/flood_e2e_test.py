"""A flood of 10 000 datagrams against the real latency window, driven from outside.

The beacon answers every probe after 20 ms. Once the second probe has reached it, a sender in the
beacon's namespace sends 10 000 datagrams of 16 bytes from 8 source ports to 192.0.2.2:3075,
spread over 5 seconds (bursts every 10 ms), while the window probes. Then:
- the window stays responsive: the ten probes still leave about one second apart (beacon log), the
  accessible text answers during the flood, and the summary appears on time, 10 to 13 s after
  the window opened;
- the count is exact: the summary's number equals the latency lines before it; every datagram
  that the program read is one line (lines before and after the summary = the kernel's
  InDatagrams of the program's namespace); what the kernel delivered or dropped adds up to what
  was sent (InDatagrams + RcvbufErrors + NoPorts = 10 000 + 10 answers);
- nothing is lost on the program's side: no datagram was dropped because the program left its
  socket's queue full (RcvbufErrors = 0) and none was still waiting at the summary, so the
  summary reads "成功接收10010次". When this fails, the program is too slow for the flood, and the
  message says by how much.

usage: netns_session.sh --beacon QUILL_BEACON --delay-ms 20 -- python3 flood_e2e_test.py \
           PROGRAM ARTIFACTS_DIR
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import abuse_common as abuse  # noqa: E402
import quill_e2e as e2e  # noqa: E402

FLOOD_COUNT = 10000
FLOOD_SECONDS = 5
FLOOD_SOCKETS = 8
PROBES = 10


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    prog_ns, log_path = e2e.session_variables("QM_NS_PROG", "QM_BEACON_LOG", beacon=True)
    beacon_ns = abuse.beacon_namespace(prog_ns)
    home = tempfile.mkdtemp(prefix="quill-flood-home.")
    try:
        return run(program, artifacts, prog_ns, beacon_ns, log_path, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def run(program, artifacts, prog_ns, beacon_ns, log_path, home):
    prog_addr = e2e.prog_address()
    check = e2e.Checks()
    figures = {}

    before = abuse.udp_counters(prog_ns)
    with e2e.Session("flood", artifacts) as s:
        s.launch([program], home=home, prefix=["ip", "netns", "exec", prog_ns])
        main_window = s.wait_window(e2e.MAIN_TITLE)
        window, box, opened, location = abuse.open_latency_window(s, main_window, "neu")

        e2e.wait_until("the second probe at the beacon",
                       lambda: len(e2e.beacon_log(log_path)) >= 2, 10, 0.05)
        flood_start = time.monotonic()
        sender = abuse.send(beacon_ns, FLOOD_COUNT, seconds=FLOOD_SECONDS, sockets=FLOOD_SOCKETS,
                            source=e2e.beacon_address(), to=prog_addr,
                            background=True)
        # Responsive while flooded: the accessible text answers (a bounded wait of 10 s each).
        reads = []
        while sender.poll() is None and time.monotonic() - flood_start < 60:
            t0 = time.monotonic()
            text = e2e.wait_until("the text during the flood", lambda: s.text_of(box) or " ",
                                  10, 0.05)
            reads.append(round(time.monotonic() - t0, 3))
            time.sleep(0.5)
        report = abuse.finish(sender)
        at_flood_end = abuse.split_text(s.text_of(box))[0]
        figures["lines when the sender finished"] = len(at_flood_end)
        figures["accessible reads during the flood (s)"] = reads
        abuse.wait_summary(s, box, opened)
        summary_after = time.monotonic() - opened
        figures["summary after opening (s)"] = round(summary_after, 2)
        time.sleep(1.5)  # lines that come after the summary show up now
        text = s.text_of(box)
        s.screenshot("flood-finished")
        check(s.close_controls_offered(e2e.LATENCY_TITLE), "no close controls after the summary")
        s.escape(e2e.LATENCY_TITLE)
        s.wait_window_gone(e2e.LATENCY_TITLE, 20)
        s.escape(e2e.MAIN_TITLE)
        status = s.wait_exit(20)
        check(status == 0, "exit status after Esc: %r" % status)
        after = abuse.udp_counters(prog_ns)
        kernel = abuse.counter_delta(before, after)
        figures["kernel"] = kernel

        probes = abuse.probes_from(log_path, prog_addr)
        gaps = [round(b[0] - a[0], 3) for a, b in zip(probes, probes[1:])]
        figures["probe gaps (s)"] = gaps
        check(len(probes) == PROBES, "the beacon received %d probes" % len(probes))
        check(all(0.8 <= g <= 1.2 for g in gaps), "probes not about 1 s apart: %r" % gaps)
        check(10.0 <= summary_after <= 13.0,
              "the summary appeared %.2f s after the window opened" % summary_after)

        lines, summary, rest = abuse.split_text(text)
        late = abuse.count_lines_after(rest)
        figures["lines before the summary"] = len(lines)
        figures["lines after the summary"] = late
        check(summary is not None and summary[0] == PROBES, "summary: %r" % (summary,))
        received = summary[1] if summary else -1
        figures["summary count"] = received
        check(received == len(lines),
              "the summary says %d, the box holds %d lines before it" % (received, len(lines)))
        check(all(place == location for place, _ in lines), "a line with another location")
        check(len(lines) + late == kernel["InDatagrams"],
              "lines in the box %d + %d after the summary, datagrams the program read %d"
              % (len(lines), late, kernel["InDatagrams"]))
        arrived = kernel["InDatagrams"] + kernel["RcvbufErrors"] + kernel["NoPorts"]
        check(arrived == report["sent"] + PROBES,
              "read %d + dropped %d + no port %d != sent %d + %d answers"
              % (kernel["InDatagrams"], kernel["RcvbufErrors"], kernel["NoPorts"],
                 report["sent"], PROBES))
        check(kernel["RcvbufErrors"] == 0 and late == 0 and received == FLOOD_COUNT + PROBES,
              "the program did not keep up with %d datagrams in %d s: the kernel dropped %d "
              "because its socket's queue was full, %d were read only after the summary, the "
              "summary counted %d of %d (%d lines when the sender finished)"
              % (report["sent"], FLOOD_SECONDS, kernel["RcvbufErrors"], late, received,
                 FLOOD_COUNT + PROBES, figures["lines when the sender finished"]))
        check.keep_evidence(s)
    e2e.log("figures", figures)
    print("figures:", figures)
    return check.report()


if __name__ == "__main__":
    e2e.run_main(main)

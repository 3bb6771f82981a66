"""The UDP latency test on the real Linux program, against the beacon stand-in, driven from outside.

The beacon answers in a network namespace of its own (192.0.2.1:3075, 20 ms answer delay); the
program runs in the program's namespace, where the QoS names map to the beacon and nothing else
resolves. Right-click "neu", choose "测试延迟及丢包率"; then:
- the beacon logs exactly ten 16-byte probes FF FF 01 02 03 04 00 00 FF FF 01 02 03 04 00 00 from
  port 3075, about one second apart (the schedule, not the program's speed);
- while probing, the window offers no close control and ignores Esc;
- the window's text holds ten latency lines "本机到 爱尔兰都柏林 的UDP延迟: N" (20 <= N < 500)
  and ends with the summary for ten sent and ten received;
- the close controls come back, Esc closes the window, Esc on the main window ends the program
  with status 0.

usage: netns_session.sh --beacon QUILL_BEACON --delay-ms 20 -- python3 latency_e2e_test.py \
           PROGRAM ARTIFACTS_DIR
"""

import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quill_e2e as e2e  # noqa: E402

PROBE_HEX = "ffff010203040000ffff010203040000"
BEACON_DELAY_MS = 20
# The program writes "\r\n"; the text box's accessible text shows each line break as "\n".
SUMMARY = "\nUDP延迟测试结束.发送10次,成功接收10次\n\n由于R6S服务器众多,该数据仅供参考"


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    netns, log_path = e2e.session_variables("QM_NS_PROG", "QM_BEACON_LOG", beacon=True)
    e2e.require_program(program)
    prog_addr = e2e.prog_address()
    check = e2e.Checks()

    scratch = tempfile.mkdtemp(prefix="quill-latency-e2e.")
    try:
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        with e2e.Session("latency", artifacts) as s:
            s.launch([program], home=home, prefix=["ip", "netns", "exec", netns])
            main_window = s.wait_window(e2e.MAIN_TITLE)
            # What a screen reader announces: a window (AT-SPI "frame"), not a filler.
            check(main_window.getRoleName() == "frame",
                  "role of the main window: %r" % main_window.getRoleName())
            rows = s.table_rows(main_window)
            neu = [r[0] for r in rows].index("neu")
            location = rows[neu][1]
            check(location == "爱尔兰都柏林", "location of neu: %r" % location)

            s.right_click_row(main_window, neu)
            captions = s.wait_menu()
            check(captions == [e2e.LOCK_PREFIX + location, e2e.MENU_TEST, e2e.MENU_ABOUT],
                  "menu entries after a right-click on neu: %r" % captions)
            s.choose_menu_entry(1)
            window = s.wait_window(e2e.LATENCY_TITLE)
            check(window.getRoleName() == "dialog",
                  "role of the latency window: %r" % window.getRoleName())
            box = s.text_box(window)
            s.screenshot("latency-opened")

            # While probing: no close control, and Esc changes nothing.
            e2e.wait_until("the third probe at the beacon",
                           lambda: len(e2e.beacon_log(log_path)) >= 3, 10, 0.1)
            check(not s.close_controls_offered(e2e.LATENCY_TITLE),
                  "close controls offered while probing")
            s.escape(e2e.LATENCY_TITLE)
            time.sleep(0.3)
            s.screenshot("latency-probing")
            check(e2e.LATENCY_TITLE in s.window_titles(), "Esc closed the window while probing")

            def finished():
                s._check_alive()
                return "仅供参考" in s.text_of(box)

            e2e.wait_until("the summary", finished, 20, 0.2)
            text = s.text_of(box)
            e2e.log("latency text %r" % text)
            s.screenshot("latency-finished")

            # The beacon's view: ten probes, the payload, port 3075, one a second.
            probes = e2e.beacon_log(log_path)
            check(len(probes) == 10, "the beacon received %d datagrams: %r"
                  % (len(probes), probes))
            for n, (_, source, length, payload) in enumerate(probes, 1):
                check((source, length, payload) == ("%s:3075" % prog_addr, 16, PROBE_HEX),
                      "probe %d: %s, %d bytes, %s" % (n, source, length, payload))
            gaps = [round(b[0] - a[0], 3) for a, b in zip(probes, probes[1:])]
            check(all(0.8 <= g <= 1.2 for g in gaps), "gaps between probes (s): %r" % gaps)

            # The window's view: ten latency lines and the summary.
            check(text.endswith(SUMMARY), "the text does not end with the summary: %r" % text)
            body = text[:-len(SUMMARY)] if text.endswith(SUMMARY) else text
            lines = re.findall(r"本机到 (.*?) 的UDP延迟: (-?\d+)\n", body)
            check(len(lines) == 10 and "".join(
                "本机到 %s 的UDP延迟: %s\n" % line for line in lines) == body,
                "the latency lines: %r" % body)
            check(all(place == location for place, _ in lines),
                  "locations in the lines: %r" % [place for place, _ in lines])
            values = [int(v) for _, v in lines]
            check(all(BEACON_DELAY_MS <= v < 500 for v in values),
                  "latencies (ms) with a %d ms beacon: %r" % (BEACON_DELAY_MS, values))

            # Done: the close controls are back and Esc closes the window.
            check(s.close_controls_offered(e2e.LATENCY_TITLE),
                  "close controls not offered after the summary")
            s.escape(e2e.LATENCY_TITLE)
            s.wait_window_gone(e2e.LATENCY_TITLE, 10)
            check.escape_ends_the_program(s)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    e2e.run_main(main)

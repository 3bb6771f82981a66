"""The real Linux program at one of Qt's scale factors (QT_SCALE_FACTOR; CTest runs 1, 1.5 and 2),
under Xvfb and openbox, driven from outside, with screenshots for the eye.

The main window, its outer size the definition's times the factor; a right-click
on the row of the longest location (美国加利福尼亚) and its menu; "测试延迟及丢包率" against the
beacon stand-in, 100 ms away, until the summary: ten latency lines and the summary, the window's
outer size the definition's times the factor. Screenshots of the main window, the menu and the
finished latency window go to ARTIFACTS_DIR/linux-FACTOR/. Whether every line shows is judged
on them and, exactly, by tests/display (offscreen at the same factors).

usage: netns_session.sh --beacon QUILL_BEACON --delay-ms 100 -- \
           python3 display_scaling_e2e_test.py PROGRAM ARTIFACTS_DIR FACTOR
(One factor a process: the accessibility library stays with the first session's bus.)
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quill_e2e as e2e  # noqa: E402

LOCATION = "美国加利福尼亚"
# The accessible text shows each "\r\n" as "\n".
SUMMARY = "\nUDP延迟测试结束.发送10次,成功接收10次\n\n由于R6S服务器众多,该数据仅供参考"
MAIN_SIZE = (248, 278)
LATENCY_SIZE = (303, 263)


def outer_size(session, title):
    """The outer size in screen pixels of the window with this title: its client area and the
    frame that the window manager puts around it (_NET_FRAME_EXTENTS)."""
    wid = session.x_window(title)

    def run(*argv):
        return subprocess.run(argv, env=session.env, capture_output=True, text=True,
                              timeout=5).stdout

    info = run("xwininfo", "-id", wid)
    width = int(re.search(r"Width: +(\d+)", info).group(1))
    height = int(re.search(r"Height: +(\d+)", info).group(1))
    extents = run("xprop", "-id", wid, "_NET_FRAME_EXTENTS")
    left, right, top, bottom = ([int(v) for v in extents.split("=", 1)[1].split(",")]
                                if "=" in extents else (0, 0, 0, 0))
    return width + left + right, height + top + bottom


def check_size(check, session, title, definition, factor):
    width, height = outer_size(session, title)
    wanted = [round(length * float(factor)) for length in definition]
    e2e.log("%s at factor %s: %dx%d" % (title, factor, width, height))
    # The frame is openbox's, in whole pixels, and Qt rounds the client area: a pixel or two.
    check(all(abs(got - want) <= 2 for got, want in zip((width, height), wanted)),
          "%s at factor %s is %dx%d, not about %dx%d" % (title, factor, width, height, *wanted))


def main():
    program, artifacts, factor = sys.argv[1], sys.argv[2], sys.argv[3]
    netns, beacon_log = e2e.session_variables("QM_NS_PROG", "QM_BEACON_LOG", beacon=True)
    e2e.require_program(program)
    check = e2e.Checks()
    shots = os.path.join(artifacts, "linux-" + factor)
    shutil.rmtree(shots, ignore_errors=True)
    home = tempfile.mkdtemp(prefix="quill-dpi-e2e.")
    try:
        with e2e.Session("dpi", shots) as s:
            s.launch([program], home=home, prefix=["ip", "netns", "exec", netns],
                     extra_env={"QT_SCALE_FACTOR": factor})
            main_window = s.wait_window(e2e.MAIN_TITLE)
            check_size(check, s, e2e.MAIN_TITLE, MAIN_SIZE, factor)
            s.screenshot("main-window")

            rows = s.table_rows(main_window)
            row = [r[1] for r in rows].index(LOCATION)
            # Accessible positions are in Qt's scaled pixels; the pointer moves in the screen's.
            x, y, w, h = s.row_rect(main_window, row)
            scale = float(factor)
            s._pump()
            s._menu_events.clear()
            s._last_right_click = (main_window, row)
            s.click((x + w / 2) * scale, (y + h / 2) * scale, button=3)
            captions = s.wait_menu()
            check(captions[0] == e2e.LOCK_PREFIX + LOCATION, "menu: %r" % captions)
            s.screenshot("menu")
            s.choose_menu_entry(1)

            window = s.wait_window(e2e.LATENCY_TITLE)
            box = s.text_box(window)
            check_size(check, s, e2e.LATENCY_TITLE, LATENCY_SIZE, factor)
            e2e.wait_until("the summary", lambda: "仅供参考" in s.text_of(box), 20, 0.2)
            text = s.text_of(box)
            s.screenshot("latency-finished")
            lines = re.findall(r"本机到 (.*?) 的UDP延迟: (\d+)\n", text)
            check(len(lines) == 10 and all(place == LOCATION for place, _ in lines),
                  "latency lines: %r" % text)
            check(text.endswith(SUMMARY), "summary: %r" % text)
            probes = len(e2e.beacon_log(beacon_log))
            check(probes == 10, "the beacon saw %d probes" % probes)

            s.escape(e2e.LATENCY_TITLE)
            s.wait_window_gone(e2e.LATENCY_TITLE, 10)
            check.escape_ends_the_program(s)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    e2e.run_main(main)

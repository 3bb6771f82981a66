"""The region lock and the refused loop-back row, on the real Linux program, driven from outside.

A temporary home holds four account folders: three with a GameSettings.ini (CRLF with section
ONLINE and other keys; LF without section ONLINE; today's game's, whose ONLINE comments list the
PlayFab values) and one without. Right-click "eus", choose the lock entry, answer one "成功" box
per written account (each naming eus), then compare the files byte for byte: today's file holds
playfab/eastus, the others eus. Then the loop-back row: "测试延迟及丢包率" is refused with "Are
you kidding?" titled "???" and no latency window opens. Esc on the main window ends the program
with status 0.

usage: lock_e2e_test.py PROGRAM ARTIFACTS_DIR
The program runs inside the namespace named by QM_NS_PROG when set (netns_session.sh sets it).
"""

import os
import shutil
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quill_e2e as e2e  # noqa: E402

SETTINGS = os.path.join("Documents", "My Games", "Rainbow Six - Siege")

ACCOUNT_CRLF = "3f2504e0-4f89-11d3-9a0c-0305e82c3301"
ACCOUNT_LF = "6ba7b810-9dad-11d1-80b4-00c04fd430c8"
ACCOUNT_TODAY = "c0ffee00-1234-4abc-8def-0123456789ab"
NO_SETTINGS = "9a1c2f3e-0000-4000-8000-000000000000"

BEFORE_CRLF = (b"; game settings\r\n[DISPLAY]\r\nFPSLimit = 120\r\n\r\n"
               b"[ONLINE]\r\nDataCenterHint=default\r\nCrossPlay=1\r\n\r\n[SOUND]\r\nVolume=80\r\n")
AFTER_CRLF = (b"; game settings\r\n[DISPLAY]\r\nFPSLimit = 120\r\n\r\n"
              b"[ONLINE]\r\nDataCenterHint=eus\r\nCrossPlay=1\r\n\r\n[SOUND]\r\nVolume=80\r\n")
BEFORE_LF = b"[DISPLAY]\nWidth=1920\nHeight=1080\n\n[SOUND]\nVolume=55\n"
AFTER_LF = BEFORE_LF + b"[ONLINE]\nDataCenterHint=eus\n"
TODAY_HEAD = (b"[DISPLAY]\r\nWindowMode=1\r\n\r\n[ONLINE]\r\n"
              b"; DataCenterHint: the data center that matchmaking tries first.\r\n"
              b";     default (ping based)\r\n;     playfab/eastus\r\n;     playfab/westeurope\r\n")
TODAY_TAIL = b"\r\n\r\n[AUDIO]\r\nMasterVolume=80\r\n"
BEFORE_TODAY = TODAY_HEAD + b"DataCenterHint=default" + TODAY_TAIL
AFTER_TODAY = TODAY_HEAD + b"DataCenterHint=playfab/eastus" + TODAY_TAIL
OTHER_FILE = b"not a settings file\n"


def make_home(root):
    home = os.path.join(root, "home")
    settings = os.path.join(home, SETTINGS)
    for name in (ACCOUNT_CRLF, ACCOUNT_LF, ACCOUNT_TODAY, NO_SETTINGS):
        os.makedirs(os.path.join(settings, name))
    crlf = os.path.join(settings, ACCOUNT_CRLF, "GameSettings.ini")
    with open(crlf, "wb") as f:
        f.write(BEFORE_CRLF)
    os.chmod(crlf, 0o640)
    with open(os.path.join(settings, ACCOUNT_LF, "GameSettings.ini"), "wb") as f:
        f.write(BEFORE_LF)
    with open(os.path.join(settings, ACCOUNT_TODAY, "GameSettings.ini"), "wb") as f:
        f.write(BEFORE_TODAY)
    with open(os.path.join(settings, NO_SETTINGS, "notes.txt"), "wb") as f:
        f.write(OTHER_FILE)
    return home, settings


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    e2e.require_program(program)
    prefix = e2e.program_prefix()
    check = e2e.Checks()

    scratch = tempfile.mkdtemp(prefix="quill-lock-e2e.")
    try:
        home, settings = make_home(scratch)
        with e2e.Session("lock", artifacts) as s:
            s.launch([program], home=home, prefix=prefix)
            main_window = s.wait_window(e2e.MAIN_TITLE)
            rows = s.table_rows(main_window)
            codes = [r[0] for r in rows]
            check(len(rows) == 12 and codes[0] == "default" and rows[0][2] == "127.0.0.1",
                  "the list's rows: %r" % rows)
            eus = codes.index("eus")
            location = rows[eus][1]
            check(location == "美国弗吉尼亚", "location of eus: %r" % location)
            s.screenshot("main-window")

            # --- Lock eus: one "成功" box per account with a settings file.
            s.right_click_row(main_window, eus)
            captions = s.wait_menu()
            s.screenshot("menu-open")
            check(captions == [e2e.LOCK_PREFIX + location, e2e.MENU_TEST, e2e.MENU_ABOUT],
                  "menu entries after a right-click on eus: %r" % captions)
            s.choose_menu_entry(0)
            answered = []
            for _ in range(3):
                title, text = s.wait_alert()
                answered.append((title, text))
                if len(answered) == 1:
                    s.screenshot("success-box")
                s.press_alert_ok()
            expected = {("成功", e2e.lock_success_text(name, location, "eus"))
                        for name in (ACCOUNT_CRLF, ACCOUNT_LF, ACCOUNT_TODAY)}
            check(set(answered) == expected and len(answered) == 3,
                  "message boxes: %r, expected (in any order) %r" % (answered, sorted(expected)))
            # No fourth box (the folder without settings is skipped silently).
            try:
                extra = s.wait_alert(timeout=1.5)
                check(False, "a fourth message box: %r" % (extra,))
                s.press_alert_ok()
            except e2e.E2EError:
                pass

            crlf = e2e.read_bytes(os.path.join(settings, ACCOUNT_CRLF, "GameSettings.ini"))
            check(crlf == AFTER_CRLF, "CRLF file after the lock: %r" % crlf)
            check(stat.S_IMODE(os.stat(os.path.join(settings, ACCOUNT_CRLF,
                                                    "GameSettings.ini")).st_mode) == 0o640,
                  "the CRLF file's permissions are kept")
            lf = e2e.read_bytes(os.path.join(settings, ACCOUNT_LF, "GameSettings.ini"))
            check(lf == AFTER_LF, "LF file after the lock: %r" % lf)
            today = e2e.read_bytes(os.path.join(settings, ACCOUNT_TODAY, "GameSettings.ini"))
            check(today == AFTER_TODAY, "today's game's file after the lock: %r" % today)
            listing = {name: sorted(os.listdir(os.path.join(settings, name)))
                       for name in os.listdir(settings)}
            check(listing == {ACCOUNT_CRLF: ["GameSettings.ini"], ACCOUNT_LF: ["GameSettings.ini"],
                              ACCOUNT_TODAY: ["GameSettings.ini"], NO_SETTINGS: ["notes.txt"]},
                  "the settings folder afterwards (nothing created, no temporary left): %r"
                  % listing)
            check(e2e.read_bytes(os.path.join(settings, NO_SETTINGS, "notes.txt")) == OTHER_FILE,
                  "the folder without settings is untouched")

            # --- The loop-back row is refused and opens no window.
            s.right_click_row(main_window, 0)
            captions = s.wait_menu()
            check(captions[:1] == [e2e.LOCK_PREFIX + rows[0][1]],
                  "menu entries after a right-click on default: %r" % captions)
            s.choose_menu_entry(1)
            title, text = s.wait_alert()
            s.screenshot("loopback-refused")
            check((title, text) == ("???", "Are you kidding?"),
                  "the loop-back refusal: %r" % ((title, text),))
            s.press_alert_ok()
            time.sleep(1.0)
            titles = s.window_titles()
            check(titles == [e2e.MAIN_TITLE], "windows after the refusal: %r" % titles)

            # --- Esc on the main window ends the program with status 0.
            check.escape_ends_the_program(s)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    e2e.run_main(main)

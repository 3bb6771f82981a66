"""Every command from the keyboard, on the real Linux program, driven from outside.

A temporary home holds one account. With no click at all, Home and Down select "eus" in the list,
which has the focus; the menu key opens the menu just below that row, relabelled with its location,
and Down and Return choose the lock: one "成功" box. Once the box is closed the list has the focus
again: Down selects "cus", Shift+F10 opens the menu below it, the lock runs again, and the file ends
with DataCenterHint=cus, every other byte as it was. A middle click on another row changes nothing
and opens no menu. Esc on the main window ends the program with status 0.

usage: keyboard_e2e_test.py PROGRAM ARTIFACTS_DIR
The program runs inside the namespace named by QM_NS_PROG when set (netns_session.sh sets it).
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quill_e2e as e2e  # noqa: E402

SETTINGS = os.path.join("Documents", "My Games", "Rainbow Six - Siege")
ACCOUNT = "3f2504e0-4f89-11d3-9a0c-0305e82c3301"
BEFORE = b"[ONLINE]\r\nDataCenterHint=default\r\nCrossPlay=1\r\n"
AFTER = b"[ONLINE]\r\nDataCenterHint=cus\r\nCrossPlay=1\r\n"
# How far the menu may lie from the row's bottom-left corner: the accessible cells leave out the
# grid line at the row's foot.
SLACK = 2


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    e2e.require_program(program)
    prefix = e2e.program_prefix()
    check = e2e.Checks()

    scratch = tempfile.mkdtemp(prefix="quill-keyboard-e2e.")
    try:
        home = os.path.join(scratch, "home")
        settings = os.path.join(home, SETTINGS, ACCOUNT, "GameSettings.ini")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "wb") as f:
            f.write(BEFORE)

        with e2e.Session("keyboard", artifacts) as s:
            s.launch([program], home=home, prefix=prefix)
            main_window = s.wait_window(e2e.MAIN_TITLE)
            rows = s.table_rows(main_window)
            codes = [r[0] for r in rows]
            s.focus(e2e.MAIN_TITLE)

            def lock_from_keys(select_keys, menu_keys, code):
                s.key(*select_keys)
                row = codes.index(code)
                e2e.wait_until("%s selected by %r" % (code, select_keys),
                               lambda: s.selected_rows(main_window) == [row], 5)
                s.press_for_menu(*menu_keys)
                captions = s.wait_menu()
                s.screenshot("menu-" + code)
                check(captions == [e2e.LOCK_PREFIX + rows[row][1], e2e.MENU_TEST, e2e.MENU_ABOUT],
                      "menu entries after %r on %s: %r" % (menu_keys, code, captions))
                x, y, _, _ = s.extents(s.menu)
                left, top, _, height = s.row_rect(main_window, row)
                check(abs(x - left) <= SLACK and abs(y - (top + height)) <= SLACK,
                      "menu of %r at %r, the row's bottom-left corner at %r"
                      % (menu_keys, (x, y), (left, top + height)))
                s.choose_menu_entry(0)
                title, text = s.wait_alert()
                expected = ("成功", e2e.lock_success_text(ACCOUNT, rows[row][1], code))
                check((title, text) == expected,
                      "the box after the lock of %s: %r" % (code, (title, text)))
                s.press_alert_ok()

            # No click: the list has the focus from the start, and again after the box.
            lock_from_keys(["Home", "Down"], ["Menu"], "eus")
            lock_from_keys(["Down"], ["shift+F10"], "cus")
            written = e2e.read_bytes(settings)
            check(written == AFTER, "the file after both locks: %r" % written)

            # A middle click selects nothing and asks for no menu.
            x, y, w, h = s.row_rect(main_window, codes.index("neu"))
            s.forget_menus()
            s.click(x + w // 2, y + h // 2, button=2)
            time.sleep(1.0)
            check(s.selected_rows(main_window) == [codes.index("cus")],
                  "selected after a middle click: %r" % s.selected_rows(main_window))
            check(s.menus_shown() == 0, "a menu after a middle click")

            check.escape_ends_the_program(s)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return check.report()


if __name__ == "__main__":
    e2e.run_main(main)

"""Drives the real Linux program from outside, for the end-to-end tests.

A Session starts its own X server (Xvfb, on a display it picks itself), optionally openbox, a
private D-Bus session bus and the accessibility bus, all on unix socket paths in its work folder
(abstract sockets belong to one network namespace, paths are seen from every namespace). It then
starts the program with a clean environment, reads it through AT-SPI (Debian's python3-pyatspi)
and acts on it with xdotool, like a user. Every wait is bounded; close() stops everything the
session started and nothing else.

    with Session("lock", artifacts_dir) as s:
        s.launch([program], home=home, prefix=["ip", "netns", "exec", ns])
        main = s.wait_window("Quillmere[右击]")
        rows = s.table_rows(main)
        s.right_click_row(main, 1)
        captions = s.wait_menu()
        s.choose_menu_entry(0)
        title, text = s.wait_alert()
        s.press_alert_ok()
        s.key("Escape")
        status = s.wait_exit()

Run with Debian's /usr/bin/python3 (python3-pyatspi is a Debian package, not a PyPI one).
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MAIN_TITLE = "Quillmere[右击]"
LATENCY_TITLE = "R6S服务器UDP延迟测试"
LOCK_PREFIX = "锁定匹配区域为 : "
MENU_TEST = "测试延迟及丢包率"
MENU_ABOUT = "关于"
OK_BUTTON = "确定"

# _MOTIF_WM_HINTS: flags bit 0 says the functions field is meaningful; in it bit 0 is "all
# functions except the ones listed" and bit 5 (0x20) is "close".
_MWM_HINTS_FUNCTIONS = 0x1
_MWM_FUNC_ALL = 0x1
_MWM_FUNC_CLOSE = 0x20


class E2EError(AssertionError):
    """A check or a bounded wait failed."""


def log(*parts):
    print("[e2e %7.2f]" % (time.monotonic() - _T0), *parts, file=sys.stderr, flush=True)


_T0 = time.monotonic()


def wait_until(what, predicate, timeout, interval=0.05):
    """Calls predicate until it returns a true value, which is returned; E2EError after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # the accessible tree changes under our feet; retry
            last_error = error
        if time.monotonic() >= deadline:
            detail = " (last error: %r)" % (last_error,) if last_error else ""
            raise E2EError("timed out after %.1f s waiting for %s%s" % (timeout, what, detail))
        time.sleep(interval)


class Checks:
    """Collects failed checks, so that a test goes on after one and reports them all at the end.

        check = Checks()
        check(status == 0, "exit status after Esc: %r" % status)
        check.keep_evidence(s)  # still inside the session
        return check.report()
    """

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            log("FAIL:", what)

    def keep_evidence(self, session):
        """After a failed check: a screenshot and the logs of the session."""
        if self.failures:
            session.screenshot("failure")
            session.keep_logs()

    def escape_ends_the_program(self, session, timeout=10):
        """Esc on the main window must end the program with exit status 0; then keep_evidence."""
        session.escape(MAIN_TITLE)
        status = session.wait_exit(timeout)
        self(status == 0, "exit status after Esc: %r" % status)
        self.keep_evidence(session)

    def report(self):
        """Prints PASS or the failed checks; returns the exit status."""
        if self.failures:
            print("FAIL: %d check(s) failed:\n  %s"
                  % (len(self.failures), "\n  ".join(self.failures)))
            return 1
        print("PASS")
        return 0


def run_main(main):
    """Ends the script with the exit status main() returns; an E2EError fails the test."""
    try:
        status = main()
    except E2EError as error:
        print("FAIL: %s" % error)
        status = 1
    sys.exit(status)


def require_program(program):
    if not os.access(program, os.X_OK):
        raise E2EError("no program at %s (build it first)" % program)


def session_variables(*names, beacon=False):
    """The values of these variables, which netns_session.sh (with --beacon when beacon) exports;
    E2EError when one is missing."""
    values = [os.environ.get(name) for name in names]
    if not all(values):
        raise E2EError("run me through netns_session.sh%s (%s)"
                       % (" --beacon" if beacon else "", ", ".join(names)))
    return values


def prog_address():
    """The program's address in its namespace (tools/netns/lib.sh)."""
    return os.environ.get("QM_PROG_ADDR", "192.0.2.2")


def program_prefix():
    """What runs the program in the namespace of netns_session.sh, when it has made one."""
    netns = os.environ.get("QM_NS_PROG")
    return ["ip", "netns", "exec", netns] if netns else []


def lock_success_text(folder, location, code):
    """The text of the box that a lock shows for an account's folder; the program's "\r\n" line
    breaks read as "\n" through the box's accessible text."""
    return "GUID为%s的用户\n\n已将匹配区域锁定为: %s(%s)" % (folder, location, code)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def beacon_address():
    """The beacon's address in its namespace (tools/netns/lib.sh)."""
    return os.environ.get("QM_BEACON_ADDR", "192.0.2.1")


def beacon_log(path):
    """The beacon's log as (seconds, source, length, payload hex) tuples."""
    entries = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 3:
                entries.append((int(fields[0]) / 1e6, fields[1], int(fields[2]),
                                fields[3] if len(fields) > 3 else ""))
    return entries


class Session:
    def __init__(self, name, artifacts_dir, window_manager=True, screen="1024x768x24"):
        self.name = name
        self.artifacts_dir = artifacts_dir
        self.window_manager = window_manager
        self.screen = screen
        self.workdir = tempfile.mkdtemp(prefix="quill-e2e-%s." % name)
        self.runtime_dir = os.path.join(self.workdir, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.display = None
        self.env = None  # environment of the helpers (X, buses), without the program's extras
        self._procs = []  # (name, Popen), in start order
        self.program = None
        self._atspi = None
        self._app = None
        self._menu_events = []
        self._menu_keys = None  # the keys that opened the last menu, if keys did
        self._shots = 0
        os.makedirs(artifacts_dir, exist_ok=True)
        # SIGTERM and SIGHUP unwind through close() like a failure does; so does the death of the
        # script that started this driver.
        signal.signal(signal.SIGTERM, _exit_on_signal)
        signal.signal(signal.SIGHUP, _exit_on_signal)
        _die_with_parent()

    # --- Start and stop -------------------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None:
            try:
                self.screenshot("failure")
            except Exception:
                pass
            self.keep_logs()
        self.close()
        return False

    def _spawn(self, name, argv, env, **kwargs):
        out = open(os.path.join(self.workdir, name + ".log"), "wb")
        kwargs.setdefault("stdout", out)
        kwargs.setdefault("stderr", subprocess.STDOUT)
        proc = subprocess.Popen(argv, env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                                preexec_fn=_die_with_parent, **kwargs)
        out.close()
        self._procs.append((name, proc))
        return proc

    def start(self):
        base = {
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8",
            "HOME": os.path.join(self.workdir, "helper-home"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
        }
        os.mkdir(base["HOME"])
        # Xvfb picks a free display itself and writes its number to the pipe.
        read_fd, write_fd = os.pipe()
        self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                             "-nolisten", "tcp", "-noreset"], base, pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                os.close(read_fd)
                raise E2EError("Xvfb did not report its display")
            ready, _, _ = select.select([read_fd], [], [], 0.5)
            if ready:
                chunk = os.read(read_fd, 16)
                if not chunk:
                    os.close(read_fd)
                    raise E2EError("Xvfb ended before it reported its display")
                number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        base["DISPLAY"] = self.display
        log("Xvfb on", self.display)

        bus_path = os.path.join(self.workdir, "session-bus")
        self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + bus_path], base)
        wait_until("the session bus socket", lambda: os.path.exists(bus_path), 10)
        base["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus_path
        # The accessibility bus: the session bus starts at-spi-bus-launcher on the first request
        # (as its own child, so it ends with the bus); the launcher puts the bus's socket under
        # XDG_RUNTIME_DIR.
        address = wait_until("the accessibility bus", lambda: self._a11y_address(base), 15, 0.1)
        if "abstract=" in address:
            raise E2EError("the accessibility bus uses an abstract socket: %s" % address)
        log("accessibility bus", address)
        if self.window_manager and shutil.which("openbox"):
            self._spawn("openbox", ["openbox", "--sm-disable"], base)
            wait_until("the window manager", lambda: self._wm_running(base), 10, 0.1)
        self.env = base
        # This process reads the accessibility bus too: pyatspi connects on first use.
        os.environ.update(base)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        # Listen before the program starts: it reads the registered events when it connects, and
        # a listener registered later may reach it too late for the first menu.
        self.atspi

    def _a11y_address(self, env):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
             "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
            env=env, capture_output=True, text=True, timeout=5)
        return result.stdout.strip() if result.returncode == 0 else None

    def _wm_running(self, env):
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                capture_output=True, text=True, timeout=5)
        return "window id" in result.stdout

    def close(self):
        """Stops the program and every helper this session started, newest first."""
        for name, proc in reversed(self._procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 3
        for name, proc in reversed(self._procs):
            try:
                proc.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait(5)
        self._procs = []
        shutil.rmtree(self.workdir, ignore_errors=True)

    def keep_logs(self):
        target = os.path.join(self.artifacts_dir, "%s-logs" % self.name)
        os.makedirs(target, exist_ok=True)
        for entry in os.listdir(self.workdir):
            if entry.endswith(".log"):
                shutil.copy(os.path.join(self.workdir, entry), target)
        log("logs kept in", target)

    # --- The program ------------------------------------------------------------------------------

    def launch(self, argv, home, prefix=(), extra_env=None):
        """Starts the program: a clean environment, USERPROFILE (and HOME) = home, the bus and the
        display of this session, accessibility always on; prefix runs it elsewhere (netns)."""
        argv = [os.path.abspath(argv[0])] + list(argv[1:])
        env = dict(self.env)
        env.update({
            "USERPROFILE": home,
            "HOME": home,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "LANG": "C.UTF-8",
        })
        env.update(extra_env or {})
        env.pop("AT_SPI_BUS_ADDRESS", None)  # given it, Qt never registers on the bus
        self.program = self._spawn("program", list(prefix) + list(argv), env,
                                   cwd=os.path.dirname(os.path.abspath(argv[0])))
        log("started", " ".join(list(prefix) + list(argv)), "pid", self.program.pid)
        return self.program

    def program_output(self):
        try:
            with open(os.path.join(self.workdir, "program.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def wait_exit(self, timeout=10):
        """Waits for the program to end; returns its exit status (E2EError if it does not end)."""
        try:
            status = self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise E2EError("the program did not end within %d s" % timeout)
        log("program ended with status", status)
        return status

    def running(self):
        return self.program is not None and self.program.poll() is None

    # --- Reading through AT-SPI -------------------------------------------------------------------

    @property
    def atspi(self):
        if self._atspi is None:
            import pyatspi  # noqa: E402  (connects with the environment set in start())
            self._atspi = pyatspi
            pyatspi.Registry.registerEventListener(self._on_showing,
                                                   "object:state-changed:showing")
        return self._atspi

    def _pump(self):
        """Dispatches pending accessibility events (the menu's 'showing')."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        for _ in range(1000):
            if not context.pending():
                break
            context.iteration(False)

    def _on_showing(self, event):
        try:
            role = event.source.getRole()
            if event.detail1 and role in (self._atspi.ROLE_POPUP_MENU, self._atspi.ROLE_MENU):
                self._menu_events.append(event.source)
        except Exception:
            pass

    def application(self, timeout=20):
        """The program's accessible application (matched by process id, else by name)."""
        pyatspi = self.atspi

        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            by_name = None
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is None:
                    continue
                try:
                    if app.get_process_id() == self.program.pid:
                        return app
                except Exception:
                    pass
                if app.name == os.path.basename(self.program.args[-1]):
                    by_name = app
            return by_name

        if self._app is None:
            self._app = wait_until("the program on the accessibility bus", find, timeout, 0.2)
        return self._app

    def windows(self):
        app = self.application()
        return [app.getChildAtIndex(i) for i in range(app.childCount)]

    def wait_window(self, title, timeout=20, role=None):
        def find():
            self._check_alive()
            for window in self.windows():
                if window is not None and window.name == title and \
                        (role is None or window.getRole() == role) and self._showing(window):
                    return window
            return None

        window = wait_until("window %r" % title, find, timeout, 0.1)
        log("window", repr(title), "role", window.getRoleName())
        return window

    def wait_window_gone(self, title, timeout=10):
        def gone():
            self._check_alive()
            return not any(w is not None and w.name == title and self._showing(w)
                           for w in self.windows())
        wait_until("window %r to close" % title, gone, timeout, 0.1)

    def window_titles(self):
        return [w.name for w in self.windows() if w is not None and self._showing(w)]

    def _showing(self, accessible):
        try:
            return accessible.getState().contains(self.atspi.STATE_SHOWING)
        except Exception:
            return False

    def _check_alive(self):
        if self.program is not None and self.program.poll() is not None:
            raise E2EError("the program ended (status %s); its output:\n%s"
                           % (self.program.returncode, self.program_output()))

    def find(self, root, roles, depth=12):
        """Depth-first: every descendant of root whose role is in roles."""
        found = []

        def walk(node, level):
            if node is None or level > depth:
                return
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is None:
                    continue
                if child.getRole() in roles:
                    found.append(child)
                walk(child, level + 1)

        walk(root, 0)
        return found

    def table(self, window):
        pyatspi = self.atspi
        tables = self.find(window, (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE))
        if not tables:
            raise E2EError("no table in window %r" % window.name)
        return tables[0]

    def table_rows(self, window):
        """Every row of the window's table as a list of cell texts (all columns)."""
        table = self.table(window).queryTable()
        return [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
                for r in range(table.nRows)]

    def extents(self, accessible):
        box = accessible.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)

    def row_rect(self, window, row):
        """The screen rectangle (x, y, width, height) of a row: the union of its visible cells."""
        table = self.table(window).queryTable()
        boxes = [self.extents(table.getAccessibleAt(row, c)) for c in range(table.nColumns)]
        boxes = [b for b in boxes if b[2] > 0 and b[3] > 0]
        if not boxes:
            raise E2EError("row %d has no visible cell" % row)
        left = min(b[0] for b in boxes)
        top = min(b[1] for b in boxes)
        right = max(b[0] + b[2] for b in boxes)
        bottom = max(b[1] + b[3] for b in boxes)
        return (left, top, right - left, bottom - top)

    def selected_rows(self, window):
        table = self.table(window).queryTable()
        return list(table.getSelectedRows())

    def texts_of(self, root, roles):
        return [node.name for node in self.find(root, roles)]

    def text_of(self, accessible):
        text = accessible.queryText()
        return text.getText(0, -1)

    def text_box(self, window):
        pyatspi = self.atspi
        boxes = self.find(window, (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
                                   pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_DOCUMENT_TEXT))
        if not boxes:
            raise E2EError("no text box in window %r" % window.name)
        return boxes[0]

    # --- Acting with xdotool ----------------------------------------------------------------------

    def xdotool(self, *args):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                                capture_output=True, text=True, timeout=10)
        if result.returncode != 0:
            raise E2EError("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr))
        return result.stdout

    def click(self, x, y, button=1):
        # Not --sync: it waits for a motion that never comes when the pointer is already there.
        self.xdotool("mousemove", int(x), int(y))
        time.sleep(0.05)
        self.xdotool("click", button)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", k)
            time.sleep(0.05)

    def scroll_to_row(self, window, row, tries=30):
        """Turns the mouse wheel over the table until the row lies inside the table's area."""
        tx, ty, tw, th = self.extents(self.table(window))
        for _ in range(tries):
            x, y, w, h = self.row_rect(window, row)
            if y >= ty and y + h <= ty + th:
                return (x, y, w, h)
            self.xdotool("mousemove", tx + tw // 2, ty + th // 2)
            self.xdotool("click", 5 if y + h > ty + th else 4)
            time.sleep(0.1)
        raise E2EError("row %d does not scroll into view" % row)

    def right_click_row(self, window, row):
        x, y, w, h = self.scroll_to_row(window, row)
        self._pump()
        self._menu_events.clear()
        self.click(x + w // 2, y + h // 2, button=3)
        self._last_right_click = (window, row)
        self._menu_keys = None
        log("right-clicked row", row, "at", (x + w // 2, y + h // 2))

    def press_for_menu(self, *keys):
        """Presses the keys that ask the focused control for its pop-up menu ("Menu",
        "shift+F10"); wait_menu() then waits for it."""
        self.forget_menus()
        self.key(*keys)
        self._menu_keys = keys
        log("pressed", keys, "for the menu")

    def wait_menu(self, timeout=10):
        """Waits for the pop-up menu (its 'showing' event) and returns its entries' captions.
        When the event does not come within a few seconds, the menu is dismissed and the
        right-click (or the keys) repeated once."""
        def menu():
            self._check_alive()
            self._pump()
            return self._menu_events[-1] if self._menu_events else None

        try:
            source = wait_until("the pop-up menu", menu, min(3, timeout), 0.05)
        except E2EError:
            # A click on the bare screen closes a pop-up menu and touches nothing else (Esc
            # would close the main window when no menu is open).
            log("no menu event; a click beside it and a second try")
            self.click(1, 1)
            time.sleep(0.3)
            if self._menu_keys:
                self.press_for_menu(*self._menu_keys)
            else:
                self.right_click_row(*self._last_right_click)
            source = wait_until("the pop-up menu", menu, timeout, 0.05)
        self.menu = source
        captions = wait_until("the menu's entries", lambda: self._menu_captions(source), 3, 0.05)
        log("menu", captions)
        return captions

    def forget_menus(self):
        """Forgets the menus shown so far: menus_shown() counts the ones shown from now on."""
        self._pump()
        self._menu_events.clear()

    def menus_shown(self):
        self._pump()
        return len(self._menu_events)

    def _menu_captions(self, menu):
        return [menu.getChildAtIndex(i).name for i in range(menu.childCount)]

    def choose_menu_entry(self, index):
        """Chooses the entry at index (from 0) with the keys: Down index+1 times, then Return."""
        self.key(*(["Down"] * (index + 1)))
        self.key("Return")
        log("chose menu entry", index)

    def wait_alert(self, timeout=10):
        """Waits for a message box; returns (title, text) and keeps it for press_alert_ok()."""
        pyatspi = self.atspi

        def alert():
            self._check_alive()
            for window in self.windows():
                if window is not None and window.getRole() == pyatspi.ROLE_ALERT and \
                        self._showing(window):
                    return window
            return None

        box = wait_until("a message box", alert, timeout, 0.05)
        labels = [t for t in self.texts_of(box, (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC)) if t]
        self.alert = box
        log("message box", repr(box.name), repr(labels))
        return box.name, "\n".join(labels)

    def press_alert_ok(self, timeout=10):
        """Clicks the message box's one button, "确定", and waits until the box has gone."""
        pyatspi = self.atspi
        buttons = self.find(self.alert, (pyatspi.ROLE_PUSH_BUTTON,))
        if len(buttons) != 1 or buttons[0].name != OK_BUTTON:
            raise E2EError("the message box's buttons: %r, expected just %r"
                           % ([b.name for b in buttons], OK_BUTTON))
        x, y, w, h = self.extents(buttons[0])
        self.click(x + w // 2, y + h // 2)
        box = self.alert

        def gone():
            self._check_alive()
            return not self._showing(box)

        wait_until("the message box to close", gone, timeout, 0.05)

    def x_window(self, title, timeout=10):
        """The X window id of the program's top-level window with this title."""
        def find():
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                     "^%s$" % _regex_escape(title)], env=self.env,
                                    capture_output=True, text=True, timeout=5)
            ids = result.stdout.split()
            return ids[0] if ids else None

        return wait_until("X window %r" % title, find, timeout, 0.1)

    def focus(self, title):
        wid = self.x_window(title)
        if self.window_manager:
            subprocess.run(["xdotool", "windowactivate", wid], env=self.env,
                           capture_output=True, timeout=5)
        else:
            self.xdotool("windowfocus", wid)
        time.sleep(0.1)
        return wid

    def escape(self, title):
        """Brings the window with this title to the front and presses Esc in it."""
        self.focus(title)
        self.key("Escape")

    def close_controls_offered(self, title):
        """True when the window's _MOTIF_WM_HINTS allow closing (Qt writes them itself)."""
        wid = self.x_window(title)
        result = subprocess.run(["xprop", "-id", wid, "_MOTIF_WM_HINTS"], env=self.env,
                                capture_output=True, text=True, timeout=5)
        out = result.stdout.strip()
        if "=" not in out:
            return True  # no hints: every function is allowed
        fields = [int(v.strip(), 0) for v in out.split("=", 1)[1].split(",")]
        flags, functions = fields[0], fields[1]
        if not flags & _MWM_HINTS_FUNCTIONS:
            return True
        if functions & _MWM_FUNC_ALL:
            return not functions & _MWM_FUNC_CLOSE
        return bool(functions & _MWM_FUNC_CLOSE)

    def screenshot(self, what):
        self._shots += 1
        path = os.path.join(self.artifacts_dir, "%s-%02d-%s.png" % (self.name, self._shots, what))
        result = subprocess.run(["import", "-window", "root", path], env=self.env,
                                capture_output=True, timeout=20)
        if result.returncode == 0:
            log("screenshot", path)
        return path


def _die_with_parent():
    """In a child before exec: it gets SIGTERM when this driver dies, even by SIGKILL (a test
    timeout), so nothing it started outlives it."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG


def _exit_on_signal(number, frame):
    raise SystemExit(128 + number)


def _regex_escape(text):
    return "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in text)


def hexdump(data):
    return " ".join("%02X" % b for b in data)

"""Start-up and footprint: exec to the first paint of the main window and the peak resident memory
at start, of the Linux program against a bare Qt window and of Quillmere.exe under Wine against a
bare Win32 list window, alternating; then the programs' file sizes.
"""

import os
import shutil
import subprocess

from figures import median
from session import e2e, say, start_xvfb

STARTUP_RUNS = 20
WINDOWS_STARTUP_RUNS = 20


def alternate(run, programs, count, command, env, untimed=0):
    """first-paint's readings (painted µs, mapped µs, VmHWM KiB) of each program, started in
    turn count times after `untimed` rounds that are not kept."""
    runs = {name: [] for name, _, _ in programs}
    for i in range(untimed + count):
        for name, program, title in programs:
            result = subprocess.run(
                [run.first_paint, "--title", title, "--settle-ms", "300", "--"] +
                command(program), env=env, capture_output=True, text=True,
                timeout=60, cwd=os.path.dirname(program))
            values = dict(l.split() for l in result.stdout.splitlines() if " " in l)
            if result.returncode != 0 or "painted_us" not in values:
                raise e2e.E2EError("first-paint %s: %s" % (name, result.stderr))
            if i >= untimed:
                runs[name].append((int(values["painted_us"]), int(values["mapped_us"]),
                                   int(values["vm_hwm_kb"])))
    return runs


def say_painted(runs, labels):
    for name, label in zip(runs, labels):
        say("  %s painted (ms) %s" % (label, [round(r[0] / 1000, 1) for r in runs[name]]))


def measure_linux(run):
    say("start-up: %d runs each of the program and a bare Qt window, alternating"
        % STARTUP_RUNS)
    xvfb, display = start_xvfb()
    home = os.path.join(run.work, "home-startup")
    os.makedirs(home, exist_ok=True)
    runtime = os.path.join(run.work, "runtime-startup")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DISPLAY": display, "HOME": home,
           "USERPROFILE": home, "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8",
           "QT_QPA_PLATFORM": "xcb"}
    try:
        runs = alternate(run, (("quillmere", run.program, e2e.MAIN_TITLE),
                               ("baseline", run.baseline, "qt-baseline")),
                         STARTUP_RUNS, lambda program: run.in_prog([program]), env)
    finally:
        xvfb.terminate()
        xvfb.wait(5)
    run.results["startup"] = runs
    say_painted(runs, ("quillmere", "baseline "))


def measure_windows(run):
    if not run.windows_build:
        return
    wine = run.start_wine()
    say("Windows start-up: %d runs each of Quillmere.exe and a bare Win32 list window, "
        "alternating" % WINDOWS_STARTUP_RUNS)
    # One run of each first, untimed: the wineserver and Wine's own services are up and the
    # files are in the page cache before anything counts.
    runs = alternate(run, (("quillmere", os.path.join(run.windows_build, "Quillmere.exe"),
                            e2e.MAIN_TITLE),
                           ("baseline", run.windows_exe("list-baseline.exe"), "list-baseline")),
                     WINDOWS_STARTUP_RUNS, wine.command, wine.env, untimed=1)
    run.results["windows_startup"] = runs
    say_painted(runs, ("Quillmere.exe", "list window  "))


def measure_sizes(run):
    out = {}
    files = [("quillmere", run.program), ("qt-baseline", run.baseline)]
    if run.windows_build:
        files += [("Quillmere.exe", os.path.join(run.windows_build, "Quillmere.exe")),
                  ("list-baseline.exe", run.windows_exe("list-baseline.exe"))]
    for name, path in files:
        if not os.path.exists(path):
            continue
        stripped = os.path.join(run.work, os.path.basename(path) + ".stripped")
        strip = "i686-w64-mingw32-strip" if path.endswith(".exe") else "strip"
        ok = shutil.which(strip) and subprocess.run(
            [strip, "-o", stripped, path], capture_output=True).returncode == 0
        out[name] = (os.path.getsize(path), os.path.getsize(stripped) if ok else None)
    run.results["sizes"] = out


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


def render_linux(add, results):
    st = results.get("startup")
    if not st:
        return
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


def render_windows(add, results):
    runs = results.get("windows_startup")
    if not runs:
        return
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


def render_sizes(add, results):
    sz = results.get("sizes")
    if not sz:
        return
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

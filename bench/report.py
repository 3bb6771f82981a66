"""The report of `make bench`: docs/performance.md, the machine it ran on, then each measurement's
sections in the page's order.
"""

import os
import platform

import latency_linux
import latency_windows
import responsiveness
import startup

# The sections in the order the page shows them; each leaves out what was not measured.
SECTIONS = (
    latency_linux.render_accuracy,
    latency_linux.render_first_probe_bias,
    responsiveness.render_dispatch,
    latency_windows.render,
    responsiveness.render_busy_window,
    startup.render_linux,
    startup.render_windows,
    startup.render_sizes,
)


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    load = open("/proc/loadavg").read().split()[:3]
    return "%d cores (nproc), %s, Linux %s, load average at start %s" % (
        os.cpu_count(), model, platform.release(), " ".join(load))


def render(results, machine_text, elapsed):
    """The page's Markdown, from the measurements' results."""
    out = []
    add = out.append
    add("# Performance")
    add("")
    add("Measured by `make bench` (bench/run_bench.sh); this file is written by it. Machine: %s. "
        "The machine is shared with other builds, so every figure is a median or a worst case "
        "over repeated probes, measured side by side in one run (%.0f s)." % (machine_text, elapsed))
    add("")
    for section in SECTIONS:
        section(add, results)
    return "\n".join(out)

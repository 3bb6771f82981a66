"""The benchmarks of `make bench`, run in order: latency accuracy, first-probe bias, responsiveness,
start-up and footprint of the real Linux program, side by side with a reference prober and nping in
one run; the same for Quillmere.exe under Wine against a Windows-side reference prober; and the
latency lines of both builds while a stream of datagrams keeps the window busy. Prints the table
and writes it to docs/performance.md; the measurements themselves go to ARTIFACTS_DIR as
measurements.json.

Run through bench/run_bench.sh (root: it builds two network namespaces with bench_session.sh).
Every program and nping runs inside the program's namespace, where the QoS names resolve to the
beacon stand-in (192.0.2.1) and nothing else resolves; every wait and loop is bounded.

    bench_session.sh -- /usr/bin/python3 run_bench.py BUILD_DIR OUTPUT_MD ARTIFACTS_DIR \
        [--windows WINDOWS_BUILD_DIR] [--only STEP,...]

WINDOWS_BUILD_DIR holds Quillmere.exe and bench/windows (the bench's own cross build); without it
the Windows rows are left out.
"""

import argparse
import json
import os
import sys
import time

import latency_linux
import latency_windows
import report
import responsiveness
import startup
from session import T0, BenchSession, say

# The steps in the order they run; --only names them.
STEPS = (
    ("latency", latency_linux.measure_accuracy),
    ("bias", latency_linux.measure_first_probe_bias),
    ("responsive", responsiveness.measure_dispatch),
    ("busy", responsiveness.measure_busy_window),
    ("windows", latency_windows.measure),
    ("startup", startup.measure_linux),
    ("windows_startup", startup.measure_windows),
    ("sizes", startup.measure_sizes),
)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("output")
    parser.add_argument("artifacts")
    parser.add_argument("--windows", help="the bench's Windows cross build (Quillmere.exe)")
    parser.add_argument("--only", help="comma-separated steps (and 'write' to write the file)")
    args = parser.parse_args()
    only = set(args.only.split(",")) if args.only else None
    machine_text = report.machine()
    run = BenchSession(args.build, args.artifacts, args.windows)
    try:
        for name, step in STEPS:
            if only is None or name in only:
                step(run)
    finally:
        run.cleanup()
    run.results.setdefault("latency", [])
    elapsed = time.monotonic() - T0
    with open(os.path.join(run.artifacts, "measurements.json"), "w") as f:
        json.dump({"machine": machine_text, "elapsed": elapsed, "results": run.results}, f,
                  ensure_ascii=False, indent=1)
    text = report.render(run.results, machine_text, elapsed)
    print(text)
    if only is None or "write" in only:
        with open(args.output, "w") as f:
            f.write(text + "\n")
        say("wrote", args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

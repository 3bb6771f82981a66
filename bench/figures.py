"""The figures the report's tables show: medians, worst cases, latency lines against the reference
and against their own wire times, and how the numbers are written.
"""

import statistics


def median(values):
    return statistics.median(values) if values else float("nan")


def worst(errors):
    """The largest error by size, with its sign."""
    return max(errors, key=abs) if errors else float("nan")


def ms(us, signed=True):
    """Microseconds as milliseconds with two decimals."""
    return ("%+.2f" if signed else "%.2f") % (us / 1000.0)


def fmt_list(values):
    return "[" + ", ".join("%.0f" % v for v in values) + "] µs"


def goal(met):
    return "met" if met else "not met"


def reference_cells(ref):
    """The reference prober's median RTT and spread (ms), two cells of a table row."""
    return "%s | %s–%s" % (ms(median(ref), False), ms(min(ref or [float("nan")]), False),
                           ms(max(ref or [float("nan")]), False))


def prober_overhead(rows):
    """The reference prober's RTTs minus the wire RTTs of the same probes (µs), when paired."""
    if not all(len(r["ref"]) == len(r["ref_wire"]) for r in rows):
        return []
    return [a - b for r in rows for a, b in zip(r["ref"], r["ref_wire"])]


def line_errors(lines, ref_med, wires=None):
    """The figures of one set of latency lines (ms) against the reference median (µs) and,
    where known, against each line's own wire RTT (µs)."""
    errors = [v * 1000 - ref_med for v in lines]
    paired = [v * 1000 - w for v, w in zip(lines, wires or []) if w is not None] \
        if wires is not None and len(wires) == len(lines) else []
    return {"errors": errors, "paired": paired,
            "within": sum(1 for e in errors if abs(e) <= 1000),
            "within_wire": sum(1 for e in paired if abs(e) <= 1000)}


def error_cells(f, count):
    """The cells of line_errors' figures: median and worst error, line minus wire, and how many
    lines are within 1 ms of the reference and of their own wire RTT."""
    return "%s | %s | %s | %d/%d | %s" % (
        ms(median(f["errors"])), ms(worst(f["errors"])),
        "%s / %s" % (ms(median(f["paired"])), ms(worst(f["paired"]))) if f["paired"]
        else "unpaired", f["within"], count,
        "%d/%d" % (f["within_wire"], len(f["paired"])) if f["paired"] else "–")


def own_wires(row):
    """The wire RTT of each line's own probe, or None for each when they do not pair."""
    if len(row["quill_wire"]) == len(row["quill"]):
        return row["quill_wire"]
    return [None] * len(row["quill"])


def misses_of(label, lines, ref_med, wires):
    """Each line more than 1 ms from the reference median, said with its own wire RTT."""
    out = []
    for i, (line, wire) in enumerate(zip(lines, wires), 1):
        if abs(line * 1000 - ref_med) > 1000:
            out.append("%s, line %d: %d ms, reference median %s ms, wire RTT of that probe %s ms"
                       % (label, i, line, ms(ref_med, False),
                          ms(wire, False) if wire is not None else "?"))
    return out


def calm_goal(add, rows, program, overhead):
    """The closing lines of a calm latency table: the reference prober's own overhead (overhead
    takes its median and worst), whether every line of the program is within 1 ms of the
    reference, and the lines that are not."""
    stack = prober_overhead(rows)
    if stack:
        add(overhead % (median(stack), worst(stack)))
    add("")
    met = bool(rows) and all(
        line_errors(r["quill"], median(r["ref"]))["within"] == len(r["quill"]) == 10 for r in rows)
    add("Goal \"every %s line within 1 ms of the reference\": **%s**." % (program, goal(met)))
    misses = [m for r in rows for m in misses_of(
        "D = %d" % r["delay"], r["quill"], median(r["ref"]), own_wires(r))]
    if misses:
        add("Lines outside 1 ms: " + "; ".join(misses) + ".")

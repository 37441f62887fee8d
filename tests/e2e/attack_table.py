"""The attack table: each row of sites/attacks/attacks.js (one input a page or
a frame controls) runs alone against a fresh program for a few seconds, while
the main-loop stall meter pings the program's window and the page times an
honest command every 100 ms. Used by test_attacks.py (the debug build, a
bound of 1 s) and by bench/attacks.py (the release build, 100 ms)."""
import json
import os
import shutil
import tempfile
import time

from harness import HERE, Program, Site
from process_info import resident_kib, settled_resident_kib
from stall_meter import StallMeter, summary_ms

SITE = os.path.join(HERE, "sites", "attacks")
ROW_SECONDS = 10
# The page waits this long at most for the honest commands left unanswered;
# the meter as long for its pings.
DRAIN_SECONDS = 20
# Past this, a row that has not reported is given up (its program stalls for longer).
ROW_MARGIN_SECONDS = 20


def _reset(site, root):
    """No go for the next page, and no reports of the last program."""
    go = os.path.join(root, "go")
    if os.path.exists(go):
        os.unlink(go)
    open(site.report_file, "w").close()


def _resident_after(pid, before, bound_kib, wait_seconds):
    """The resident size once it has settled; when it is more than `bound_kib`
    over `before`, polled up to `wait_seconds` more for the engine's
    garbage collection, which frees what the page sent on a timer."""
    current = settled_resident_kib(pid, 1024)
    deadline = time.monotonic() + wait_seconds
    while current - before > bound_kib and time.monotonic() < deadline:
        time.sleep(1)
        current = resident_kib(pid)
    return current


def run_row(site, root, binary, name, token, seconds, memory_bound_kib, memory_wait_seconds):
    """One row (`name` None: the table's first) with a fresh program."""
    _reset(site, root)
    with Program(binary=binary) as program:
        pid = program.process.pid
        ready = site.wait_report(lambda r: r.get("event") == "ready", timeout=60, what="the page and its frames")
        name = name or next(iter(ready["rows"]))
        result = {"row": name, "from": ready["rows"][name], "table": list(ready["rows"])}
        meter = StallMeter(program.wait_window().id)
        meter.start()
        done = None
        try:
            before = settled_resident_kib(pid, 1024)
            started = time.monotonic()
            with open(os.path.join(root, "go"), "w", encoding="utf-8") as f:
                json.dump({"row": name, "seconds": seconds, "token": token}, f)
            peak = before
            deadline = started + seconds + DRAIN_SECONDS + ROW_MARGIN_SECONDS
            while done is None and program.process.poll() is None and time.monotonic() < deadline:
                peak = max(peak, resident_kib(pid))
                done = next((r for r in site.reports() if r.get("event") == "done" and r.get("token") == token),
                            None)
                time.sleep(0.25)
        finally:
            # A program that did not even let the page report is not waited for long.
            meter.stop(0 if program.process.poll() is not None else DRAIN_SECONDS if done else 5)
        result["seconds"] = time.monotonic() - started
        result["stall"] = summary_ms(meter.since(started))
        result["exit"] = program.process.poll()
        if result["exit"] is not None:
            result["stderr"] = program.stderr()[-2000:]
            return result
        result["rss_kib"] = {"before": before, "peak": peak,
                             "after": _resident_after(pid, before, memory_bound_kib, memory_wait_seconds)}
        if done is None:
            result["timed_out"] = True
            return result
        result["honest"] = done["honest"]
        result["lag"] = done.get("lag")
        result["runs"] = [part for part in [done.get("own"), *done.get("frames", [])] if part]
    return result


def run_table(binary, names=None, seconds=ROW_SECONDS, memory_bound_kib=32 * 1024, memory_wait_seconds=0,
              cert_dir=None, on_row=None):
    """Runs the rows `names` (default: every row of the page's table) in
    order; returns one result per row. `on_row` is told each result."""
    root = tempfile.mkdtemp(prefix="tw-attacks-")
    shutil.copytree(SITE, root, dirs_exist_ok=True)
    results = []
    try:
        with Site(root=root, cert_dir=cert_dir) as site:
            # Without names, the first row's page tells the others.
            pending = list(names) if names else [None]
            while pending:
                result = run_row(site, root, binary, pending.pop(0), len(results), seconds, memory_bound_kib,
                                 memory_wait_seconds)
                if not names and not results:
                    pending = result["table"][1:]
                results.append(result)
                if on_row:
                    on_row(result)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return results


def _ms(value):
    return "-" if value is None else f"{value:.0f}"


def outcome(result):
    """What went wrong with the row itself (not its figures), or None."""
    if result.get("exit") is not None:
        return f"program ended ({result['exit']})"
    if result.get("timed_out"):
        return "no report"
    return None


def format_table(results):
    """The table as Markdown lines."""
    lines = ["| row | from | worst stall ms | p99 stall ms | pings | honest max ms | honest answered | "
             "page lag max ms | resident MiB before / peak / after | rounds |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for r in results:
        stall = r["stall"]
        honest = r.get("honest") or {}
        rss = r.get("rss_kib")
        memory = "-" if not rss else " / ".join(f"{rss[k] / 1024:.0f}" for k in ("before", "peak", "after"))
        rounds = outcome(r) or ", ".join(
            f"{part['count']} {json.dumps(part['outcomes'], ensure_ascii=False)}" for part in r.get("runs", []))
        answered = f"{honest['answered']}/{honest['sent']}" if honest else "-"
        lag = (r.get("lag") or {}).get("max")
        lines.append(f"| {r['row']} | {r.get('from', '?')} | {_ms(stall['worst'])} | {_ms(stall['p99'])} | "
                     f"{stall['pings']} | {_ms(honest.get('max'))} | {answered} | {_ms(lag)} | {memory} | "
                     f"{rounds} |")
    return lines

"""The attack table on the release build (the `attacks` phase of run.py).

Every row of tests/e2e/sites/attacks/attacks.js runs alone for 10 s against a
fresh program: the window's main loop is pinged every 20 ms through the X
server (_NET_WM_PING) and each answer timed, and the page times an honest
command every 100 ms. Targets per row: the worst main-loop stall, and the
program's resident memory back near where it was before the attack."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from attack_table import format_table, outcome, run_table  # noqa: E402

WORST_STALL_MS = 100.0
MEMORY_BACK_KIB = 32 * 1024
# The engine frees what a page sent on a garbage-collection timer.
MEMORY_WAIT_SECONDS = 20


def phase(build, log):
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no DISPLAY: run through ./tidewell bench, or under xvfb-run")

    def on_row(result):
        stall = result["stall"]["worst"]
        log(f"attack {result['row']}: worst stall {'-' if stall is None else f'{stall:.0f}'} ms"
            + (f" ({outcome(result)})" if outcome(result) else ""))

    return run_table(build.program, memory_bound_kib=MEMORY_BACK_KIB, memory_wait_seconds=MEMORY_WAIT_SECONDS,
                     cert_dir=os.path.dirname(build.cert), on_row=on_row)


def summarise(results, rows):
    found = []
    for r in rows or []:
        failed = outcome(r)
        worst = r["stall"]["worst"]
        found.append({"name": f"attack {r['row']}: worst main-loop stall",
                      "figure": failed or f"{worst:.0f} ms (p99 {r['stall']['p99']:.0f} ms)",
                      "target": f"< {WORST_STALL_MS:.0f} ms",
                      "met": not failed and worst < WORST_STALL_MS})
        if "rss_kib" in r:
            extra = r["rss_kib"]["after"] - r["rss_kib"]["before"]
            found.append({"name": f"attack {r['row']}: resident memory after",
                          "figure": f"{extra / 1024:+.1f} MiB (peak {(r['rss_kib']['peak'] - r['rss_kib']['before']) / 1024:+.0f} MiB)",
                          "target": f"<= +{MEMORY_BACK_KIB // 1024} MiB",
                          "met": extra <= MEMORY_BACK_KIB})
    return found


def section(results):
    rows = results.get("attacks")
    if not rows:
        return []
    return ["## Attack table", "",
            "Each row alone for 10 s against a fresh program. Stall: how late the window's main loop answered "
            "_NET_WM_PING, sent every 20 ms through the X server. Honest: the round trip of a refused command "
            "sent every 100 ms by the page (which also counts the web process being busy). Resident: the "
            "program's own process, before the attack, its highest, and after (waiting up to "
            f"{MEMORY_WAIT_SECONDS} s for the engine's garbage collection).", "",
            *format_table(rows), ""]

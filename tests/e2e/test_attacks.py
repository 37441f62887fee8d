"""Nothing a page or a frame sends stalls the window: every row of the attack
table (sites/attacks/attacks.js, one input a page controls per row) runs
alone for 10 s against a fresh program while the window's main loop is
pinged every 20 ms from outside; its answers may never be a second late.

The table is printed and written to $TIDEWELL_ATTACK_TABLE (ctest shows a
passing test's output only with --verbose). TIDEWELL_ATTACK_ROWS=a,b runs
only the rows named."""
import os

from attack_table import format_table, outcome, run_table
from harness import env_path
from process_info import is_sanitized

# Catches the seconds-long class even on a busy machine; the benchmark holds
# the release build to 100 ms.
WORST_STALL_BOUND_MS = 1000


def test_no_attack_stalls_the_main_loop():
    binary = env_path("TIDEWELL_BIN")
    sanitized = is_sanitized(binary)
    wanted = os.environ.get("TIDEWELL_ATTACK_ROWS")
    out = os.environ.get("TIDEWELL_ATTACK_TABLE") or os.path.join("/tmp", "tidewell-attack-table.md")

    def write(results):
        lines = [f"Attack table ({'sanitized' if sanitized else 'plain'} build {binary}): main-loop stall "
                 "from _NET_WM_PING every 20 ms; honest command round trip timed by the page.", "",
                 *format_table(results), ""]
        with open(out, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        return lines

    results = run_table(binary, names=wanted.split(",") if wanted else None, on_row=write_progress(write))
    print("\n".join(write(results)))
    print(f"(written to {out})")

    # Under the sanitizers only what is no matter of time is checked: the
    # program stays up, and whatever the page reported.
    failures = []
    for r in results:
        name = r["row"]
        if r.get("exit") is not None or (r.get("timed_out") and not sanitized):
            failures.append(f"{name}: {outcome(r)}, worst stall {r['stall']['worst'] or 0:.0f} ms {r.get('stderr', '')}")
            continue
        if not sanitized and r["stall"]["worst"] >= WORST_STALL_BOUND_MS:
            failures.append(f"{name}: the main loop stalled {r['stall']['worst']:.0f} ms")
        if r.get("timed_out"):
            continue
        # The row did attack...
        if not r["runs"] or any(part["count"] == 0 for part in r["runs"]):
            failures.append(f"{name}: the attack did not run ({r['runs']})")
        # ...forged requests were never answered...
        if any("answered" in part["outcomes"] for part in r["runs"]):
            failures.append(f"{name}: a request with a wrong key was answered ({r['runs']})")
        # ...and the honest commands all got their refusal (in time, unless sanitized).
        honest = r["honest"]
        if honest["wrong"] or (honest["answered"] != honest["sent"] and not sanitized):
            failures.append(f"{name}: honest commands {honest['answered']}/{honest['sent']} answered, "
                            f"wrong {honest['wrong'][:3]}")
    assert not failures, "\n".join(failures)


def write_progress(write):
    """Rewrites the table after each row, so that a run cut short leaves the rows done."""
    done = []

    def on_row(result):
        done.append(result)
        write(done)

    return on_row

"""Requests a page can forge: the program stays up, answers nothing to a
wrong key and never shows the key; a page and a frame of another origin
attacking for a while neither stall the answers to honest commands nor keep
memory nor flood the log."""
import os
import shutil
import tempfile
import time

from harness import HERE, Program, Site, env_path
from process_info import is_sanitized, resident_kib, settled_resident_kib

REFUSED = "Command plugin:window|set_title not allowed by ACL"


def test_forged_requests_and_replaced_globals():
    with Site(root=os.path.join(HERE, "sites", "hostile")) as site, Program() as program:
        results = site.wait_report(lambda r: r.get("event") == "hostile", what="the forged requests")["results"]
        for body in ("blob", "form", "text"):
            # A wrong key gets no answer: the load fails, whatever the body...
            assert results["ipc_" + body] == {"error": "TypeError: Load failed"}
            # ...and the content scheme answers whatever the body.
            assert results["content_" + body] == {"status": 200}
        assert results["answer"] == REFUSED
        assert results["sawKeyHeader"] is False
        assert results["sawAnything"] == 0

        # One standard-error line per wrong-key request, showing the key sent.
        lines = [line for line in program.stderr().splitlines() if "__SHELL_INVOKE_KEY__" in line]
        assert len(lines) == 3
        assert all("not-the-key" in line for line in lines)

        window = program.wait_window()
        program.request_close(window)
        assert program.wait_exit() == 0


# How long the page and its frame attack; the honest command goes every 100 ms.
ATTACK_SECONDS = 24
# The bounds the shell keeps under attack.
# An honest command is decoded in arrival order behind what the web view has
# already admitted of the attackers' (at most the budget's 2 MiB waiting), so
# its answer can take that long; the main loop itself is bounded row by row by
# the attack table (test_attacks.py).
P99_BOUND_MS = 400
MEMORY_BOUND_KIB = 32 * 1024
STDERR_BOUND_BYTES = 64 * 1024
AFTER_PAUSE_SECONDS = 15


def test_hostile_page_and_frame_cannot_stall_hold_memory_or_flood_the_log():
    root = tempfile.mkdtemp(prefix="tw-hostile-")
    shutil.copytree(os.path.join(HERE, "sites", "hostile_soak"), root, dirs_exist_ok=True)
    try:
        with Site(root=root) as site, Program() as program:
            pid = program.process.pid
            sanitized = is_sanitized(program.binary)
            site.wait_report(lambda r: r.get("event") == "ready", timeout=60, what="the page and its frame")
            before = settled_resident_kib(pid, 1024)
            with open(os.path.join(root, "start"), "w") as f:
                f.write(str(ATTACK_SECONDS))
            during = before
            deadline = time.monotonic() + ATTACK_SECONDS + 120
            while not any(r.get("event") == "done" for r in site.reports()):
                assert time.monotonic() < deadline, "the attack did not end"
                assert program.process.poll() is None, program.stderr()[-2000:]
                during = max(during, resident_kib(pid))
                time.sleep(0.5)
            report = site.wait_report(lambda r: r.get("event") == "done")
            if sanitized:
                # No memory bound to check; and the engine, built without
                # RTTI, trips the sanitizer's vptr check when it drops its
                # script-message context after half a minute without messages.
                after = resident_kib(pid)
            else:
                # The engine frees what it received (the script messages'
                # strings among it) on a garbage-collection timer, seconds later.
                time.sleep(AFTER_PAUSE_SECONDS)
                after = settled_resident_kib(pid, 1024)
            stderr_bytes = len(program.stderr().encode())
            print(f"hostile soak, {ATTACK_SECONDS} s: honest answers {report['answered']}/{report['sent']}, "
                  f"latency p50 {report['p50']:.0f} ms, p99 {report['p99']:.0f} ms, max {report['max']:.0f} ms; "
                  f"resident KiB before {before}, during (highest) {during}, after {after}; "
                  f"standard error {stderr_bytes} bytes; attacks by the page {report['own']['counts']}, "
                  f"by the frame {report['frame']['counts']}; the page's own event-loop lag {report['own']['lag']} ms; "
                  f"outcomes {report['own']['outcomes']} "
                  f"{report['frame']['outcomes']}")

            # Every attack ran, from both documents.
            assert report["frame"]["channel"] == "object"
            for counts in (report["own"]["counts"], report["frame"]["counts"]):
                assert all(count > 0 for count in counts.values()), counts
            # Forged scheme requests fail at once; unsendable messages reject
            # and leave no callback; arrays that are no bytes are answered.
            outcomes = {**report["own"]["outcomes"], **{"frame " + k: v for k, v in report["frame"]["outcomes"].items()}}
            assert {name for name in outcomes if "answered" in name} == set(), outcomes
            assert "unsendable:TypeError,TypeError" in outcomes and "notBytes:" + REFUSED in outcomes, outcomes
            assert report["callbacksLeft"] == 0
            # Every honest command was answered, correctly and in time.
            assert report["wrong"] == []
            assert report["answered"] == report["sent"] >= ATTACK_SECONDS * 5
            # The bounds on time and memory are the program's; a sanitized
            # build is several times slower, and its quarantine holds freed
            # memory on purpose.
            if not sanitized:
                assert report["p99"] < P99_BOUND_MS
                # The memory the attacks took is given back...
                assert after - before <= MEMORY_BOUND_KIB, (before, during, after)
            # ...and the log stays small.
            assert stderr_bytes < STDERR_BOUND_BYTES
            assert "__SHELL_INVOKE_KEY__" in program.stderr()

            program.request_close(program.wait_window())
            assert program.wait_exit(timeout=60) == 0
    finally:
        shutil.rmtree(root, ignore_errors=True)

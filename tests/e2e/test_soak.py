"""Soak in real WebKit: rounds of 30,000 requests from one page (refused
commands by both transports and content-scheme fetches, 64 in flight), each
answered exactly once, with the program's resident memory flat from round
to round."""
import os
import shutil
import tempfile
import time

from harness import HERE, Program, Site, env_path
from process_info import is_sanitized, settled_resident_kib

REFUSED = "Command plugin:window|set_title not allowed by ACL"
COUNT = 10000
# Growth of the program's resident memory allowed from the end of the first
# round (which fills the engine's and the allocator's caches, about 14 MiB)
# to the end of the last: two more rounds are 60,000 requests, so this is
# under 140 bytes a request. Measured: between -2.4 and +0.4 MiB. Keeping 512
# bytes per content request, or answering twice, fails this test.
GROWTH_BOUND_KIB = 8 * 1024


def check_round(report, round_number):
    assert report["round"] == round_number
    assert report["startCallbacks"] == 0
    assert report["maxInFlight"] == 64
    for transport in ("scheme", "channel"):
        summary = report[transport]
        assert summary["count"] == COUNT
        assert summary["bad"] == 0, summary["firstBad"]
    # The one command in between went out by the scheme, failed before it was
    # sent and was delivered by the message channel.
    assert report["switched"]["keys"] == ["", "payload"]
    assert report["switched"]["settled"] == 1
    assert report["switched"]["outcome"] == {"error": REFUSED}
    assert report["fetches"]["count"] == COUNT
    assert report["fetches"]["bad"] == 0
    assert len(report["fetches"]["lengths"]) == 1 and report["fetches"]["lengths"][0] > 0
    # Nothing answered twice: every callback is gone and none was run again.
    assert report["callbacksLeft"] == 0
    assert report["unregisteredWarnings"] == 0


def test_soak_answers_each_request_once_with_flat_memory():
    binary = env_path("TIDEWELL_BIN")
    sanitized = is_sanitized(binary)
    # Under the sanitizers one round runs: their quarantine holds freed memory
    # on purpose, and leak checking replaces the memory bound.
    rounds = 1 if sanitized else 3
    root = tempfile.mkdtemp(prefix="tw-soak-")
    shutil.copytree(os.path.join(HERE, "sites", "soak"), root, dirs_exist_ok=True)
    try:
        with Site(root=root) as site, Program() as program:
            window = program.wait_window()
            pid = program.process.pid
            resident = []
            started = time.monotonic()
            for round_number in range(1, rounds + 2):
                site.wait_report(lambda r, n=round_number: r.get("event") == "ready" and r["round"] == n,
                                 timeout=60, what=f"the page ready for round {round_number}")
                resident.append(settled_resident_kib(pid, 256))
                if round_number > rounds:
                    break
                open(os.path.join(root, f"start-{round_number}"), "w").close()
                report = site.wait_report(lambda r, n=round_number: r.get("event") == "round" and r["round"] == n,
                                          timeout=500, what=f"soak round {round_number}")
                check_round(report, round_number)
                print(f"round {round_number}: {report['seconds']:.1f} s in the page")
            print(f"soak: {rounds} round(s) in {time.monotonic() - started:.1f} s; "
                  f"resident KiB before each round and after the last: {resident}")
            if not sanitized:
                # From the end of the first round to the end of the last.
                growth = resident[-1] - resident[1]
                assert growth <= GROWTH_BOUND_KIB, f"resident memory grew by {growth} KiB: {resident}"

            assert "__SHELL_INVOKE_KEY__" not in program.stderr()
            program.request_close(window)
            assert program.wait_exit(timeout=60) == 0
            assert program.stderr() == ""
    finally:
        shutil.rmtree(root, ignore_errors=True)

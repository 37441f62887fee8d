"""Faults in real WebKit: the content process dying, no network, forged
requests with wrong keys, very large bodies, and a window closing while its
scheme requests are still being served."""
import contextlib
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

from harness import HERE, PORT, Program, Site, env_path
from process_info import is_sanitized, peak_resident_kib, settled_resident_kib, web_processes

REFUSED = "Command plugin:window|set_title not allowed by ACL"
SITES = os.path.join(HERE, "sites", "faults")
Z85 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#"


def z85_encode(data):
    text = ""
    for i in range(0, len(data), 4):
        value = int.from_bytes(data[i:i + 4], "big")
        text += "".join(Z85[value // 85 ** p % 85] for p in range(4, -1, -1))
    return text


# The invoke key of the faults program in "known_key" mode.
KNOWN_KEY = z85_encode(bytes(range(16)))


@contextlib.contextmanager
def served_copy(name):
    """A writable copy of sites/faults/<name>, so that the test can add files the page waits for."""
    root = tempfile.mkdtemp(prefix=f"tw-{name}-")
    shutil.copytree(os.path.join(SITES, name), root, dirs_exist_ok=True)
    try:
        with Site(root=root) as site:
            yield site, root
    finally:
        shutil.rmtree(root, ignore_errors=True)


def write(root, name, text=""):
    with open(os.path.join(root, name), "w", encoding="utf-8") as f:
        f.write(text)


def mismatch_lines(program):
    return [line for line in program.stderr().splitlines() if "__SHELL_INVOKE_KEY__" in line]


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def close_and_expect_clean_exit(program):
    program.request_close(program.wait_window())
    assert program.wait_exit(timeout=60) == 0
    assert program.stderr() == ""


def test_content_process_killed_four_times_in_a_row():
    with Site(root=os.path.join(SITES, "crash")) as site, Program() as program:
        program.wait_window()
        pid = program.process.pid
        seen_documents, killed = [], set()
        killed_at = None
        for kill in range(5):
            report = site.wait_report(lambda r: r.get("event") == "load" and r["documentId"] not in seen_documents,
                                      timeout=60, what=f"page load {kill + 1}")
            if killed_at is not None:
                # The first crash is reloaded at once; crashes in a row wait
                # 1 s, 2 s, then 4 s before their reload.
                waited = time.monotonic() - killed_at
                assert waited >= [0, 1, 2, 4][kill - 1], (kill, waited)
            seen_documents.append(report["documentId"])
            # Every load, the first and each reload after a crash, has a
            # bridge of its own that works.
            assert report["found"] == {"isShell": True, "marker": None, "callbacks": 0}
            assert report["answer"] == REFUSED
            assert report["callbacksNow"] == 1
            if kill == 4:
                break
            web = web_processes(pid)
            assert web, "no content process to kill"
            assert not killed.intersection(web), "a killed content process is still listed"
            for web_process in web:
                os.kill(web_process, signal.SIGKILL)
            killed_at = time.monotonic()
            killed.update(web)
        assert len(set(seen_documents)) == 5
        close_and_expect_clean_exit(program)


def unshare_works():
    try:
        return subprocess.run(["unshare", "-n", "true"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


@pytest.mark.parametrize("network", ["connection refused", "no network namespace"])
def test_start_without_network(network):
    if network == "connection refused":
        with pytest.raises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", PORT), timeout=5).close()
        program = Program()
    else:
        if not unshare_works():
            pytest.skip("cannot make a network namespace here (needs root)")
        # A fresh network namespace: not even loopback is up.
        program = Program(binary="unshare", args=["-n", "--", env_path("TIDEWELL_BIN")])
    with program:
        program.wait_window()
        # Give the failed load time to happen; the program must stay up.
        time.sleep(3)
        assert program.process.poll() is None, program.stderr()
        assert program.windows(), "the window went away"
        close_and_expect_clean_exit(program)


def test_frames_cannot_use_the_bridge():
    with Site(root=os.path.join(SITES, "frames")) as site, Program() as program:
        report = site.wait_report(lambda r: r.get("event") == "frames", timeout=60, what="the frame's attempts")
        frame = report["frame"]
        # Nothing of the bridge is injected into frames, and the top
        # document's is out of a frame of another origin's reach.
        assert (frame["bridge"], frame["ipc"], frame["isShell"]) == ("undefined", "undefined", "undefined")
        assert frame["parentBridge"] == "SecurityError"
        # Without the key, a forged request by either transport gets no
        # answer: on the scheme its load fails, as a broken connection's would.
        assert frame["scheme"] == {"error": "TypeError: Load failed"}
        guesses = {"frame-guess-scheme"}
        if frame["messageHandler"] == "object":
            guesses.add("frame-guess-channel")
        assert {re.search(r'"(.*)"', line).group(1) for line in mismatch_lines(program)} == guesses
        assert len(mismatch_lines(program)) == len(guesses)
        # Nor can it read the application's own content: the scheme answers
        # (an opaque response without CORS), but not to this origin.
        assert frame["opaque"] == {"status": 0}
        assert "error" in frame["content"], frame["content"]
        assert report["answer"] == REFUSED
        program.request_close(program.wait_window())
        assert program.wait_exit(timeout=60) == 0


def wrong_keys(count):
    """Keys that are not KNOWN_KEY and do not contain it: near misses first."""
    keys = []
    for position in range(len(KNOWN_KEY)):
        replacement = Z85[(Z85.index(KNOWN_KEY[position]) + 1) % len(Z85)]
        keys.append(KNOWN_KEY[:position] + replacement + KNOWN_KEY[position + 1:])
    keys += [KNOWN_KEY[:-1], KNOWN_KEY[1:], KNOWN_KEY.lower(), KNOWN_KEY.upper(), ""]
    generator = random.Random(20261217)
    while len(keys) < count:
        key = "".join(generator.choice(Z85) for _ in range(generator.choice([1, 19, 20, 20, 20, 21, 40])))
        if key not in keys and KNOWN_KEY not in key:
            keys.append(key)
    return keys


def test_thousand_requests_with_wrong_keys():
    keys = wrong_keys(1000)
    assert KNOWN_KEY not in keys and len(set(keys)) == 1000
    with served_copy("wrongkey") as (site, root):
        write(root, "keys.json", json.dumps({"wrong": keys, "right": KNOWN_KEY}))
        faults_program = env_path("TIDEWELL_FAULTS_BIN")
        with Program(binary=faults_program, env={"TIDEWELL_TEST_FAULT": "known_key"}) as program:
            program.wait_window()
            report = site.wait_report(lambda r: r.get("event") == "checked", timeout=120, what="the check")

            # Every forged request was finished, none with a response: each
            # failed as a broken connection does, whatever its key.
            assert report["count"] == len(keys)
            assert report["answered"] == 0
            assert report["errors"] == ["TypeError: Load failed"]
            # The bridge still works, and a request carrying this run's key,
            # which the test knows, is answered.
            assert report["answer"] == REFUSED
            assert report["right"] == {"status": 200, "response": "error", "body": REFUSED}

            # The log takes a burst of lines, each showing a key that was
            # sent, never this run's...
            lines = mismatch_lines(program)
            shown = [re.search(r'"(.*)"', line).group(1) for line in lines]
            assert len(shown) == 10 and len(set(shown)) == 10
            assert set(shown) <= set(keys)
            program.request_close(program.wait_window())
            assert program.wait_exit(timeout=60) == 0
            # ...and, at the latest when the program ends, how many it left out.
            stderr = program.stderr()
            assert KNOWN_KEY not in stderr
            assert stderr.splitlines()[10:] == [
                f"requests dropped: {len(keys) - 10} more with a wrong invoke key were left out of this log"]


def test_64_mib_bodies_on_the_bridge_scheme():
    steps = ["json", "bytes", "wrongKey", "bytes", "wrongKey", "reload", "done"]
    # A body beyond the 1 MiB cap is refused unread, whatever it holds.
    too_long = "body longer than 1048576 bytes"
    expected = {"json": {"error": too_long}, "bytes": {"error": too_long},
                "wrongKey": {"error": "TypeError: Load failed"}}
    with served_copy("big") as (site, root), Program() as program:
        program.wait_window()
        pid = program.process.pid
        # resident[n]: before step n + 1, so after step n.
        resident = []
        for number, name in enumerate(steps, start=1):
            site.wait_report(lambda r, n=number: r.get("event") == "waiting" and r["step"] == n,
                             timeout=300, what=f"the page waiting for step {number}")
            resident.append(settled_resident_kib(pid, 1024))
            write(root, f"step-{number}", name)
            if name in ("reload", "done"):
                continue
            report = site.wait_report(lambda r, n=number: r.get("event") == "step" and r["step"] == n,
                                      timeout=300, what=f"step {number} ({name})")
            assert report["result"] == expected[name], name
        peak = peak_resident_kib(pid)
        print(f"resident KiB at the start and after each step: {list(zip(['start'] + steps, resident))}; "
              f"peak {peak}")

        lines = mismatch_lines(program)
        assert len(lines) == steps.count("wrongKey")
        assert all('"wrong-key-big-body-1"' in line for line in lines)
        if not is_sanitized(env_path("TIDEWELL_BIN")):
            body_kib = 64 * 1024
            # Refusing a 64 MiB body takes a few copies of it at most (the
            # engine's own among them).
            assert peak - resident[0] <= 8 * body_kib, (peak, resident)
            # A refused request leaves nothing behind: the second one of 64
            # MiB leaves the program no bigger than the first did.
            assert resident[4] - resident[3] <= 16 * 1024, resident
            # A forged request is finished at once (its load fails), so the
            # engine lets go of it and its body: two of them leave nothing
            # behind either...
            assert resident[5] - resident[3] <= 16 * 1024, resident
            # ...nor does the page going away.
            assert resident[6] - resident[2] <= 16 * 1024, resident
        program.request_close(program.wait_window())
        assert program.wait_exit(timeout=60) == 0


@pytest.mark.parametrize("requests", ["streaming", "waiting on the task pool"])
def test_window_closed_while_content_requests_are_served(requests):
    if requests == "streaming":
        program = Program()
    else:
        program = Program(binary=env_path("TIDEWELL_FAULTS_BIN"), env={"TIDEWELL_TEST_FAULT": "busy_pool"})
    with Site(root=os.path.join(SITES, "gone")) as site, program:
        window = program.wait_window()
        if requests == "streaming":
            # 64 requests are in flight at any time from now on.
            site.wait_report(lambda r: r.get("event") == "streaming", timeout=60, what="the fetch stream")
        else:
            site.wait_report(lambda r: r.get("event") == "sent", timeout=60, what="the first requests")
            # Let them reach the program, where they queue behind the busy
            # workers; none can be answered.
            time.sleep(2)
            assert not any(r.get("event") == "streaming" for r in site.reports())
        program.request_close(window)
        # The loop ends with the requests unanswered; the pool then serves
        # them for a web view that is gone.
        assert program.wait_exit(timeout=60) == 0
        assert program.stderr() == ""

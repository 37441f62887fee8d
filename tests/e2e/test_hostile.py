"""Requests a page can forge: the program stays up, answers nothing to a
wrong key and never shows the key."""
import os

from harness import HERE, Program, Site


def test_forged_requests_and_replaced_globals():
    with Site(root=os.path.join(HERE, "sites", "hostile")) as site, Program() as program:
        results = site.wait_report(lambda r: r.get("event") == "hostile", what="the forged requests")["results"]
        for body in ("blob", "form", "text"):
            # A wrong key gets no answer: the load fails, whatever the body...
            assert results["ipc_" + body] == {"error": "TypeError: Load failed"}
            # ...and the content scheme answers whatever the body.
            assert results["content_" + body] == {"status": 200}
        assert results["answer"] == "Command plugin:window|set_title not allowed by ACL"
        assert results["sawKeyHeader"] is False
        assert results["sawAnything"] == 0

        # One standard-error line per wrong-key request, showing the key sent.
        lines = [line for line in program.stderr().splitlines() if "__SHELL_INVOKE_KEY__" in line]
        assert len(lines) == 3
        assert all("not-the-key" in line for line in lines)

        window = program.wait_window()
        program.request_close(window)
        assert program.wait_exit() == 0

"""Events and channels in real WebKit: the program's own empty policy, and a
test program whose policy admits the event commands."""
import os
import time

from harness import HERE, Program, Site, env_path

SITE = os.path.join(HERE, "sites", "events")
REFUSED = "Command {} not allowed by ACL"


def resize(program, window, width, height):
    """What a user's resize does to the window, seen from the X server."""
    window.configure(width=width, height=height)
    program.display.sync()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        geometry = window.get_geometry()
        if (geometry.width, geometry.height) == (width, height):
            return
        time.sleep(0.05)
    raise AssertionError(f"the window did not take the size {width}x{height}")


def test_empty_policy_refuses_listen_and_evaluates_nothing():
    with Site(root=SITE) as site, Program() as program:
        refused = site.wait_report(lambda r: r.get("event") == "refused", what="the refused listen")
        assert refused["listen"] == REFUSED.format("plugin:event|listen")
        assert refused["storeAbsent"] is True
        # The fetch command is exempt from the policy and answers for itself.
        assert refused["fetches"] == {"noHeader": {"error": "missing channel id header"},
                                      "id7": {"error": "data not found"}}

        window = program.wait_window()
        resize(program, window, 900, 640)
        resized = site.wait_report(lambda r: r.get("event") == "resized", what="the page's resize")
        assert resized["size"] != refused["size"]
        assert resized["storeReads"] == 0

        program.request_close(window)
        assert program.wait_exit() == 0


def test_events_and_channels_with_a_policy_that_admits_them():
    binary = env_path("TIDEWELL_TEST_POLICY_BIN")
    with Site(root=SITE) as site, Program(binary=binary) as program:
        ready = site.wait_report(lambda r: r.get("event") == "ready", what="the event checks")
        results = ready["results"]

        assert results["emitTo"] == {"ok": None}
        assert sorted(results["heard"]) == ["Any", "AnyLabel main", "Window main"]

        # One dispatch for both listeners of the page: the event object is
        # shared and each listener sees its own id.
        assert results["emit"] == {"ok": None}
        first, second = results["pairIds"]
        assert results["pairSeen"] == [{"id": first, "payload": {"n": "hai"}, "shared": True},
                                       {"id": second, "payload": {"n": "hai"}, "shared": True}]

        assert results["channel"] == {"end": {"end": True, "index": 5}}
        large_raw = [i % 251 for i in range(2000)]
        assert results["messages"] == [
            {"index": 0, "kind": "string", "length": 3, "first": "one"},
            {"index": 1, "kind": "bytes", "length": 3, "sum": 6, "first": [1, 2, 3]},
            {"index": 2, "kind": "object", "value": {"n": 3}},
            {"index": 3, "kind": "string", "length": 100000, "first": "xxxx"},
            {"index": 4, "kind": "bytes", "length": 2000, "sum": sum(large_raw), "first": large_raw[:4]},
        ]

        # Resizing reaches the page's listener in physical pixels.
        window = program.wait_window()
        resize(program, window, 1000, 700)
        geometry = window.get_geometry()
        expected = {"width": geometry.width, "height": geometry.height}
        resized = site.wait_report(lambda r: r.get("event") == "resize" and r["payload"] == expected,
                                   what=f"a resize event with {expected}")
        assert resized["name"] == "shell://resize"
        assert resized["id"] == results["resizeId"]

        # A close-requested listener addressed to the window keeps it open;
        # once it has gone, closing works.
        program.request_close(window)
        requested = site.wait_report(lambda r: r.get("event") == "close-requested", what="close-requested")
        assert requested["payload"] is None
        assert requested["id"] == results["closeId"]
        unlistened = site.wait_report(lambda r: r.get("event") == "unlistened", what="the unlisten")
        assert unlistened["unlisten"] == {"ok": None}
        assert program.process.poll() is None
        assert program.windows() != []

        program.request_close(window)
        assert program.wait_exit() == 0

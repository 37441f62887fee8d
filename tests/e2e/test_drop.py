"""Files dragged onto the window from another program: the shell takes the
drop, tells listeners of the window where and what, and the page itself sees
no drag event and opens nothing."""
import os
import pathlib

from harness import ORIGIN, FileDrag, Program, Site, env_path, HERE

SITE = os.path.join(HERE, "sites", "drop")
FILES = ["/tmp/ao tôm/nhật ký.csv", "/srv/ponds/a1.png"]
DOM_UNTOUCHED = {"dragenter": 0, "dragover": 0, "dragleave": 0, "drop": 0}


def file_uri(path):
    return pathlib.PurePosixPath(path).as_uri()


def test_dropped_files_reach_the_window_listeners_only():
    binary = env_path("TIDEWELL_TEST_POLICY_BIN")
    with Site(root=SITE) as site, Program(binary=binary) as program:
        window = program.wait_window()
        site.wait_report(lambda r: r.get("event") == "listening", what="the page's listeners")

        # Root coordinates of the web view's top-left corner: the menu bar sits above it.
        x, y, _width, height = program.geometry(window)
        left, top = x, y + height - 820

        def heard(name, count=1):
            return [r for r in site.reports() if r.get("event") == "drag" and r["name"] == name][:count]

        def wait_heard(drag, name, count=1):
            drag.serve(lambda: len(heard(name, count)) == count, f"{count} x {name}")
            return heard(name, count)[-1]

        # Only URIs of local files become paths: a file URI with another host is a file of another machine.
        uris = [file_uri(FILES[0]), "file://localhost" + FILES[1], "file://pond-server/etc/passwd",
                "https://example.com/not-a-file"]
        drag = FileDrag(window, uris)
        try:
            drag.enter()
            assert drag.position(left + 100, top + 50) == {"accepted": True, "copy": True}
            entered = wait_heard(drag, "shell://drag-enter")
            assert entered["payload"] == {"paths": FILES, "position": {"x": 100, "y": 50}}

            drag.position(left + 300, top + 200)
            over = wait_heard(drag, "shell://drag-over")
            assert over["payload"] == {"position": {"x": 300, "y": 200}}

            assert drag.drop() == {"accepted": True, "copy": True}
            dropped = wait_heard(drag, "shell://drag-drop")
            assert dropped["payload"] == {"paths": FILES, "position": {"x": 300, "y": 200}}

            # A second drag that leaves without dropping.
            drag.enter()
            drag.position(left + 10, top + 10)
            wait_heard(drag, "shell://drag-enter", count=2)
            drag.leave()
            left_report = wait_heard(drag, "shell://drag-leave")
            assert left_report["payload"] is None
        finally:
            drag.close()

        reports = [r for r in site.reports() if r.get("event") == "drag"]
        assert all(r["dom"] == DOM_UNTOUCHED for r in reports), reports
        assert all(r["href"] == ORIGIN + "/" for r in reports)
        # One report per stage of the first drag, then enter and leave: no drop was reported twice.
        assert [r["name"].removeprefix("shell://") for r in reports if r["name"] != "shell://drag-over"] == [
            "drag-enter", "drag-drop", "drag-enter", "drag-leave"]

        program.request_close(window)
        assert program.wait_exit() == 0
        assert program.stderr() == ""

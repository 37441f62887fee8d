"""The page bridge in real WebKit, from pages of the hosted application."""
import os

from harness import HERE, Program, Site, env_path

REFUSED = "Command {} not allowed by ACL"


def test_bridge_on_a_hosted_page():
    with Site(root=os.path.join(HERE, "sites", "bridge")) as site, Program() as program:
        results = site.wait_report(lambda r: r.get("event") == "bridge", what="the bridge checks")["results"]

        # Frames get neither the bridge nor the message object.
        assert results["frame"] == {"kind": "frame", "bridge": "undefined", "ipc": "undefined",
                                    "isShell": "undefined"}
        assert results["isShell"] is True
        assert results["labels"] == ["main", "main"]
        assert results["unchanged"] is True
        assert results["enumerable"] == []
        assert results["convert"] == ["asset://localhost/a%20b%2Fc",
                                      "ipc://localhost/plugin%3Awindow%7Cstart_dragging"]
        assert results["oneShot"] == {"calls": 1, "warnings": 1, "names": True}

        assert results["startDragging"] == {"error": REFUSED.format("plugin:window|start_dragging")}
        assert results["bare"] == {"error": REFUSED.format("set_title")}
        # The channel fetch command passes the access check.
        assert results["channelFetch"] == {"error": "data not found"}
        assert results["print"] == {"error": REFUSED.format("plugin:webview|print")}
        assert results["drag"]["decisions"] == results["drag"]["expected"]

        # With the custom scheme blocked, commands arrive by the message channel.
        blocked = site.wait_report(lambda r: r.get("event") == "blocked", what="the blocked-scheme page")["results"]
        assert blocked["callbacksAfterNavigation"] == 0
        assert blocked["first"] == {"error": REFUSED.format("plugin:window|start_dragging")}
        assert blocked["second"] == {"error": REFUSED.format("plugin:event|listen")}
        assert blocked["bytes"] == {"error": REFUSED.format("plugin:app|name")}

        program.request_close(program.wait_window())
        assert program.wait_exit() == 0
        # No request of these pages carried a wrong key.
        assert "__SHELL_INVOKE_KEY__" not in program.stderr()


def test_payload_encoding_and_unsendable_messages():
    program = Program(binary=env_path("TIDEWELL_TEST_POLICY_BIN"))
    with Site(root=os.path.join(HERE, "sites", "payloads")) as site, program:
        report = site.wait_report(lambda r: r.get("event") == "payloads", what="the payload checks")
        # Only arrays of integers 0 to 255 travel as bytes; every other array
        # arrives as the JSON it is, nothing wrapped into a byte.
        assert report["echoed"] == {
            "bytes": {"bytes": [0, 1, 127, 255]},
            "empty": {"bytes": []},
            "typed": {"bytes": [7, 8]},
            "outOfRange": {"json": [256, -1, "a"]},
            "fraction": {"json": [1, 1.5]},
            "hole": {"json": [1, None, 2]},
            "nested": {"json": [[1], 2]},
            "object": {"json": {"n": [1, 2]}},
        }
        # A message that cannot be sent rejects the promise with the error
        # and leaves no callback behind.
        assert report["thrown"] == {
            "bigint": {"outcome": "TypeError", "callbacksAdded": 0},
            "cyclic": {"outcome": "TypeError", "callbacksAdded": 0},
            "loneSurrogate": {"outcome": "URIError", "callbacksAdded": 0},
        }
        assert report["after"] == {"json": {"ok": True}}
        program.request_close(program.wait_window())
        assert program.wait_exit() == 0
        assert program.stderr() == ""

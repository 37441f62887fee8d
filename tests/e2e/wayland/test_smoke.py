"""The program in a Wayland session (GDK_BACKEND=wayland, no X display): a
headless weston whose module gives it a keyboard and reports what the
compositor has. Window, title, size, start page, bridge refusals, keys and the
menu's shortcuts, single instance, and how it ends. Where the window goes and
which icon it shows are the compositor's choice under Wayland (README, Linux
conventions); file drops are not covered here (a drag needs a source client
holding a pointer grab)."""
import os
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness import HERE, ORIGIN, Compositor, Program, Site  # noqa: E402

TITLE = "Tidewell \u2014 Qu\u1ea3n l\u00fd ao t\u00f4m AI".encode("utf-8")
REFUSED = "Command plugin:app|version not allowed by ACL"
# evdev key codes
KEY_LEFTCTRL, KEY_Q, KEY_W, KEY_A = 29, 16, 17, 30


@pytest.fixture
def session():
    with Compositor() as compositor, Site(root=os.path.join(HERE, "sites", "wayland")) as site:
        yield compositor, site


def start(compositor, **options):
    # Without DISPLAY the toolkit cannot fall back to X.
    return Program(env=compositor.client_env(), unset=("DISPLAY",), **options)


def loaded(report):
    return report.get("event") == "load"


def test_window_start_page_and_bridge(session):
    compositor, site = session
    with start(compositor) as program:
        window = compositor.wait_window(program.process.pid)
        report = site.wait_report(loaded, timeout=60, what="the start page's load report")

        assert report["href"] == ORIGIN + "/"
        assert report["isShell"] is True and report["bridge"] == "object"
        assert (report["innerWidth"], report["innerHeight"]) == (1200, 820)
        assert report["answer"] == {"error": REFUSED}

        # The title as the compositor has it, byte for byte, after the page
        # has set a title of its own.
        assert report["title"] == "Trang th\u1eed nghi\u1ec7m Wayland"
        window = compositor.wait_window(program.process.pid)
        assert window["title"] == TITLE
        # The desktop entry's name (<id>.desktop, also its StartupWMClass), so
        # the shell finds the entry, and its icon, for the window.
        assert window["app_id"] == b"com.brinaco.tidewell"
        assert window["width"] == 1200 and window["height"] >= 820
        assert not window["maximized"] and not window["fullscreen"]
        # Minimum 380 x 560 of content, below the title and menu bars; no maximum.
        chrome = window["height"] - 820
        assert compositor.requests("xdg_toplevel.set_min_size")[-1] == f"380, {560 + chrome}"
        assert compositor.requests("xdg_toplevel.set_max_size")[-1] == "0, 0"

        compositor.close_windows()
        assert program.wait_exit() == 0
        assert program.stderr() == ""


@pytest.mark.parametrize("how, chord", [
    ("the close control", None),
    ("File > Close Window, Ctrl+W", (KEY_LEFTCTRL, KEY_W)),
    ("Quit, Ctrl+Q", (KEY_LEFTCTRL, KEY_Q)),
])
def test_keys_reach_the_page_and_the_menu_ends_the_program(session, how, chord):
    compositor, site = session
    with start(compositor) as program:
        compositor.wait_window(program.process.pid)
        site.wait_report(loaded, timeout=60, what="the start page's load report")
        # The page gets the keys first.
        compositor.keys(KEY_A)
        assert site.wait_report(lambda r: r.get("event") == "key", what="the page's key report") == \
            {"event": "key", "key": "a", "ctrl": False, "shift": False}
        if chord:
            compositor.keys(*chord)
        else:
            compositor.close_windows()
        assert program.wait_exit() == 0, how
        assert program.stderr() == ""


def test_second_launch_exits_and_the_first_keeps_running(session):
    compositor, site = session
    with start(compositor) as first:
        compositor.wait_window(first.process.pid)
        site.wait_report(loaded, timeout=60, what="the start page's load report")
        with start(compositor, home=first.home) as second:
            assert second.wait_exit() == 0
            assert second.stderr() == ""
        time.sleep(0.5)
        assert first.process.poll() is None
        assert [w["pid"] for w in compositor.windows()] == [first.process.pid]
        assert sum(1 for r in site.reports() if loaded(r)) == 1
        compositor.close_windows()
        assert first.wait_exit() == 0
        assert first.stderr() == ""

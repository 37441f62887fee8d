"""The built program under X: the main window, how it ends, and start-up failures."""
import os
import time

import pytest

from harness import ORIGIN, SOURCE_DIR, Program, Site, env_path, read_png_rgba

TITLE = "Tidewell \u2014 Qu\u1ea3n l\u00fd ao t\u00f4m AI".encode("utf-8")


@pytest.fixture
def site():
    with Site() as s:
        yield s


def loaded(report):
    return report.get("event") == "load"


def test_main_window_as_defined(site):
    with Program() as program:
        window = program.wait_window()
        report = site.wait_report(loaded, what="the start page's load report")

        assert report["href"] == ORIGIN + "/"
        assert report["isShell"] is True
        # The content area (the web view) is exactly 1200 x 820.
        assert (report["innerWidth"], report["innerHeight"]) == (1200, 820)

        assert len(TITLE) == 34

        # Centred on the screen.
        x, y, width, height = program.geometry(window)
        screen_width, screen_height = program.screen_size()
        assert width == 1200 and height >= 820
        assert abs(x - (screen_width - width) // 2) <= 1
        assert abs(y - (screen_height - height) // 2) <= 1

        # Minimum 380 x 560 of content (the menu bar comes on top); no maximum.
        hints = program.normal_hints(window)
        menu_height = height - 820
        assert (hints.min_width, hints.min_height) == (380, 560 + menu_height)
        assert not (hints.flags & 32), "no maximum size (PMaxSize) may be set"

        # The built-in icon, pixel for pixel, fully opaque.
        w, h, rgba = read_png_rgba(os.path.join(SOURCE_DIR, "icons", "32x32.png"))
        icons = program.icons(window)
        assert (32, 32) in icons
        expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
        assert icons[(32, 32)] == expected
        assert all(p >> 24 == 255 for p in icons[(32, 32)])

        # The page has set a title of its own by now; the window keeps the
        # fixed one, byte for byte.
        assert report["title"] == "Trang th\u1eed nghi\u1ec7m"
        assert program.title(window) == TITLE

        program.request_close(window)
        assert program.wait_exit() == 0
        assert program.stderr() == ""


def test_arguments_change_nothing(site):
    with Program(args=["--help", "https://example.invalid/", "-v"]) as program:
        window = program.wait_window()
        report = site.wait_report(loaded, what="the start page's load report")
        assert report["href"] == ORIGIN + "/"
        assert program.title(window) == TITLE
        program.request_close(window)
        assert program.wait_exit() == 0


@pytest.mark.parametrize("fault, text", [
    ("random", "invoke key"),
    ("thread", "unable to create thread with 8MiB stack"),
    ("config", "the built-in configuration failed during creation"),
    # An exception on the configuration thread is a failure like any other.
    ("config_throws", "the built-in configuration failed during creation"),
    ("shell", "running the application failed"),
    # The window layer refuses the icon; the whole report is fixed.
    ("icon", "tidewell: fatal: Failed to setup app: invalid icon: 4096 bytes of RGBA data for a 31x32 image\n"),
])
def test_startup_fault_exits_101(site, fault, text):
    binary = env_path("TIDEWELL_FAULTS_BIN")
    with Program(binary=binary, env={"TIDEWELL_TEST_FAULT": fault}) as program:
        status = program.wait_exit()
        assert status == 101, program.stderr()
        if fault == "icon":
            assert program.stderr() == text
        else:
            assert text in program.stderr()
        if fault == "config_throws":
            # The thread's own report names the exception.
            assert "building the configuration failed: exception: std::bad_alloc" in program.stderr()
        # No window was ever shown and no page loaded.
        assert program.windows() == []
        time.sleep(0.2)
        assert not any(r.get("event") == "load" for r in site.reports())

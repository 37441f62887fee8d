"""The program as a screen reader sees it (AT-SPI) and as a keyboard user
drives its menus (real keys through XTest). The accessibility bus is the
test's own: a private session bus, started without a display so that its
accessibility bus launcher leaves the X server's properties alone, and
named to both the program and this test by AT_SPI_BUS_ADDRESS, which comes
before any address an X server or a desktop session advertises."""
import os
import re
import subprocess
import time

import pytest

from harness import HERE, SOURCE_DIR, Program, Site
from xinput import keys

TITLE = "Tidewell \u2014 Qu\u1ea3n l\u00fd ao t\u00f4m AI"
HEADING = "Nh\u1eadt k\u00fd ao s\u1ed1 3"
FIELD = "L\u01b0\u1ee3ng th\u1ee9c \u0103n"


def identity(name):
    with open(os.path.join(SOURCE_DIR, "cmake", "identity.cmake"), encoding="utf-8") as f:
        return re.search(rf'set\(TIDEWELL_{name} "([^"]*)"\)', f.read()).group(1)


class AccessibilityBus:
    def __init__(self):
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True)
        self.session = self.daemon.stdout.readline().strip()
        if not self.session:
            raise RuntimeError("the private session bus did not start")
        from gi.repository import Gio, GLib
        connection = Gio.DBusConnection.new_for_address_sync(
            self.session, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        # Activates the launcher (at-spi2-core), which starts the accessibility bus.
        reply = connection.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                     GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 20000, None)
        self.address = reply.unpack()[0]
        connection.close_sync(None)

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.session, "AT_SPI_BUS_ADDRESS": self.address}

    def close(self):
        # The launcher and its bus end with the session bus.
        self.daemon.terminate()
        self.daemon.wait(timeout=10)


@pytest.fixture(scope="module")
def atspi():
    bus = AccessibilityBus()
    os.environ.update(bus.env())  # read by the AT-SPI client library when it starts
    import pyatspi
    try:
        yield bus, pyatspi
    finally:
        bus.close()


@pytest.fixture
def running(atspi):
    bus, pyatspi = atspi
    with Site(root=os.path.join(HERE, "sites", "a11y")) as site, \
            Program(unset=("NO_AT_BRIDGE",), env=bus.env()) as program:
        window = program.wait_window()
        site.wait_report(lambda r: r.get("event") == "load", timeout=60, what="the page's load report")
        assert program.wait_focus(window)
        yield Screen(pyatspi, program), program, site, window


class Screen:
    """The program's accessible application, read afresh on every look."""

    def __init__(self, pyatspi, program):
        self.pyatspi = pyatspi
        self.app = None
        self.app = self.wait(lambda: self.application(program.process.pid), "the program's accessible application")

    def application(self, pid):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None

    def wait(self, look, what, timeout=20):
        from gi.repository import GLib
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while GLib.MainContext.default().iteration(False):
                pass
            found = look()
            if found:
                return found
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}")

    def states(self, node):
        return [str(s) for s in node.getState().getStates()]

    def find_all(self, role, root=None, depth=20):
        found, stack = [], [(root or self.app, 0)]
        while stack:
            node, level = stack.pop()
            if node.getRole() == role:
                found.append(node)
            if level < depth:
                stack.extend((node.getChildAtIndex(i), level + 1) for i in reversed(range(node.childCount)))
        return found

    def has(self, node, state):
        node.clearCache()
        return node.getState().contains(state)

    def menus(self):
        (bar,) = self.find_all(self.pyatspi.ROLE_MENU_BAR)
        return [bar.getChildAtIndex(i) for i in range(bar.childCount)]


def access_keys(node):
    """The item's access key, and the keys that reach it from the window, as
    the toolkit hands them to a screen reader ("c", "<Alt>e:c")."""
    action = node.queryAction()
    mnemonic, path, _ = (action.getKeyBinding(0).split(";") + ["", ""])[:3]
    return mnemonic, path


def test_names_menus_and_page_from_the_root(running):
    screen, program, _, window = running
    p = screen.pyatspi
    # The accessible name is the product name; the window class and the
    # Wayland application id (tests/e2e/wayland) are the application id that
    # names the desktop entry (packaging/tests/check_identity.py).
    assert screen.app.name == identity("PRODUCT_NAME")
    identifier = identity("IDENTIFIER")
    assert window.get_wm_class() == (identifier, identifier)

    (frame,) = [screen.app.getChildAtIndex(i) for i in range(screen.app.childCount)]
    assert frame.getRole() == p.ROLE_FRAME and frame.name == TITLE

    shown = []
    for menu in screen.menus():
        items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        shown.append((menu.name, access_keys(menu)[1], screen.has(menu, p.STATE_SENSITIVE),
                      [(item.name, access_keys(item)[1]) for item in items if item.getRole() != p.ROLE_SEPARATOR]))
    assert shown == [
        ("Tidewell", "<Alt>t", True, [("Quit Tidewell", "")]),
        ("File", "<Alt>f", True, [("Close Window", "<Alt>f:l")]),
        ("Edit", "<Alt>e", True, [("Undo", ""), ("Redo", ""), ("Cut", "<Alt>e:t"), ("Copy", "<Alt>e:c"),
                                  ("Paste", "<Alt>e:p"), ("Select All", "<Alt>e:a")]),
        ("View", "<Alt>v", True, [("Toggle Full Screen", "")]),
        ("Window", "<Alt>w", True, [("Minimize", "<Alt>w:m"), ("Zoom", ""), ("Close Window", "<Alt>w:l")]),
        # Nothing fills a Help menu on this desktop; About is kept there.
        ("Help", "<Alt>h", True, [("About Tidewell", "")]),
    ]

    # The page's content, through the engine's own tree, from the same root.
    (document,) = screen.find_all(p.ROLE_DOCUMENT_WEB, frame)
    headings = screen.find_all(p.ROLE_HEADING, document)
    assert [h.name for h in headings] == [HEADING]
    (entry,) = screen.find_all(p.ROLE_ENTRY, document)
    assert entry.name == FIELD and screen.has(entry, p.STATE_FOCUSED)


def test_alt_e_opens_edit_and_escape_leaves_the_page_focused(running):
    screen, program, site, window = running
    p = screen.pyatspi
    edit = screen.menus()[2]
    items = [edit.getChildAtIndex(i) for i in range(edit.childCount)]
    (entry,) = screen.find_all(p.ROLE_ENTRY)
    assert not any(screen.has(item, p.STATE_SHOWING) for item in items)
    before = site.reports()

    keys("alt+e")
    # Open, with its first item selected.
    assert items[0].name == "Undo"
    screen.wait(lambda: screen.has(edit, p.STATE_SELECTED) and all(screen.has(i, p.STATE_SHOWING) for i in items)
                and screen.has(items[0], p.STATE_SELECTED), "the Edit menu to open")

    keys("Escape", "Escape")  # the menu, then the menu bar
    screen.wait(lambda: not screen.has(edit, p.STATE_SELECTED)
                and not any(screen.has(i, p.STATE_SHOWING) for i in items), "the menu bar to be left")
    leftover = [node.name for menu in screen.menus() for node in [menu, *screen.find_all(p.ROLE_MENU_ITEM, menu)]
                if screen.has(node, p.STATE_FOCUSED) or screen.has(node, p.STATE_SELECTED)]
    assert leftover == []
    assert screen.has(entry, p.STATE_FOCUSED)
    # The page saw neither the menu nor its leaving.
    assert site.reports() == before
    # Typing goes on in the field.
    keys("4", "2")
    screen.wait(lambda: entry.queryText().getText(0, -1) == "42", "the typed text in the field")

"""Drives the built program under X: a loopback https site that records what
pages report, the program as a child process, and its window seen from the
X server (as a window manager or a user would see it)."""
import contextlib
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from Xlib import X, Xatom, display, protocol

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
PORT = 47443
ORIGIN = f"https://localhost:{PORT}"


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set (run the tests through ctest)")
    return value


class Site:
    """The hosted application on loopback, serving `root`."""

    def __init__(self, root=os.path.join(HERE, "site")):
        self.root = root
        self.dir = tempfile.mkdtemp(prefix="tw-site-")
        self.report_file = os.path.join(self.dir, "reports.jsonl")
        open(self.report_file, "w").close()
        cert_dir = env_path("TIDEWELL_CERT_DIR")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE_DIR, "demo", "serve.py"), "--port", str(PORT),
             "--root", root, "--cert", os.path.join(cert_dir, "cert.pem"),
             "--key", os.path.join(cert_dir, "key.pem"), "--report-file", self.report_file])
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "demo", "serve.py"), "--wait-ready",
                        "--port", str(PORT)], check=True)
        time.sleep(0.1)
        if self.process.poll() is not None:
            raise RuntimeError(f"the site server could not start on port {PORT} (is another one running?)")

    def reports(self):
        with open(self.report_file, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_report(self, predicate, timeout=30, what="a report"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for report in self.reports():
                if predicate(report):
                    return report
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; reports: {self.reports()}")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Program:
    """The built program with a private data store and runtime folder (XDG dirs in a temporary folder)."""

    def __init__(self, binary=None, args=(), env=None, home=None, cwd=None):
        self.binary = binary or env_path("TIDEWELL_BIN")
        self.home = home or tempfile.mkdtemp(prefix="tw-home-")
        self.own_home = home is None
        runtime_dir = os.path.join(self.home, "runtime")
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        environment = dict(os.environ)
        environment.update({
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_RUNTIME_DIR": runtime_dir,
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            # No accessibility bus under the test display: the toolkit would
            # only warn on standard error about its absence. Without a session
            # bus the engine does not look for one either (a bus started for an
            # earlier program on the same display number can point to an
            # accessibility bus that is gone).
            "NO_AT_BRIDGE": "1",
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })
        environment.update(env or {})
        self.stderr_path = os.path.join(self.home, "stderr.txt")
        self._stderr = open(self.stderr_path, "wb")
        self.start_time = time.monotonic()
        self.process = subprocess.Popen([self.binary, *args], env=environment, cwd=cwd,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr)
        self.display = display.Display()

    # -- process
    def wait_exit(self, timeout=30):
        return self.process.wait(timeout=timeout)

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(timeout=10)

    def close(self):
        self.kill()
        self._stderr.close()
        self.display.close()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the window as X sees it
    def _atom(self, name):
        return self.display.intern_atom(name)

    def windows(self):
        """Top-level windows that belong to the program's process."""
        found = []
        pid_atom = self._atom("_NET_WM_PID")
        for child in self.display.screen().root.query_tree().children:
            try:
                prop = child.get_full_property(pid_atom, Xatom.CARDINAL)
                attrs = child.get_attributes()
            except Exception:
                continue
            if prop and prop.value[0] == self.process.pid and attrs.map_state == X.IsViewable:
                found.append(child)
        return found

    def wait_window(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.windows()
            if windows:
                return windows[0]
            if self.process.poll() is not None:
                raise AssertionError(f"program exited with {self.process.returncode}: {self.stderr()}")
            time.sleep(0.05)
        raise AssertionError("no window appeared")

    def title(self, window):
        prop = window.get_full_property(self._atom("_NET_WM_NAME"), self._atom("UTF8_STRING"))
        return bytes(prop.value) if prop else None

    def geometry(self, window):
        """Outer position and size in root coordinates."""
        geometry = window.get_geometry()
        position = window.translate_coords(self.display.screen().root, 0, 0)
        return (-position.x, -position.y, geometry.width, geometry.height)

    def screen_size(self):
        screen = self.display.screen()
        return screen.width_in_pixels, screen.height_in_pixels

    def normal_hints(self, window):
        return window.get_wm_normal_hints()

    def icons(self, window):
        """The _NET_WM_ICON entries as {(w, h): [ARGB ints]}."""
        prop = window.get_full_property(self._atom("_NET_WM_ICON"), Xatom.CARDINAL)
        icons, values, i = {}, list(prop.value) if prop else [], 0
        while i + 2 <= len(values):
            w, h = values[i], values[i + 1]
            icons[(w, h)] = values[i + 2:i + 2 + w * h]
            i += 2 + w * h
        return icons

    def has_focus(self, window):
        """Whether the keyboard focus is on the window or inside it."""
        focus = self.display.get_input_focus().focus
        while focus and not isinstance(focus, int):
            if focus.id == window.id:
                return True
            tree = focus.query_tree()
            if not tree.parent or tree.parent.id == tree.root.id:
                return False
            focus = tree.parent
        return False

    def request_close(self, window):
        """What a window manager sends when the user clicks the close control."""
        message = protocol.event.ClientMessage(
            window=window, client_type=self._atom("WM_PROTOCOLS"),
            data=(32, [self._atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message)
        self.display.flush()


class FileDrag:
    """A file manager dragging files over a window: the source side of the X
    drag-and-drop protocol (version 5), offering the files as text/uri-list."""

    def __init__(self, target, uris):
        self.display = display.Display()
        self.target = self.display.create_resource_object("window", target.id)
        self.data = "".join(uri + "\r\n" for uri in uris).encode()
        atom = self.display.intern_atom
        self.atoms = {name: atom(name) for name in (
            "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
            "XdndFinished", "XdndActionCopy", "text/uri-list")}
        self.source = self.display.screen().root.create_window(0, 0, 1, 1, 0, 0, X.InputOnly)
        self.source.set_selection_owner(self.atoms["XdndSelection"], X.CurrentTime)
        self.display.sync()
        self.statuses = []
        self.finished = None

    def close(self):
        self.source.destroy()
        self.display.close()

    def _send(self, kind, data):
        message = protocol.event.ClientMessage(
            window=self.target, client_type=self.atoms[kind], data=(32, [self.source.id, *data]))
        self.target.send_event(message)
        self.display.flush()

    def enter(self):
        self._send("XdndEnter", [5 << 24, self.atoms["text/uri-list"], 0, 0])

    def position(self, x_root, y_root):
        count = len(self.statuses)
        self._send("XdndPosition", [0, (x_root << 16) | y_root, X.CurrentTime, self.atoms["XdndActionCopy"]])
        self.serve(lambda: len(self.statuses) > count, "an answer to the position")
        return self.statuses[-1]

    def leave(self):
        self._send("XdndLeave", [0, 0, 0, 0])

    def drop(self):
        self._send("XdndDrop", [0, X.CurrentTime, 0, 0])
        self.serve(lambda: self.finished is not None, "the end of the drop")
        return self.finished

    def serve(self, done, what, timeout=10):
        """Answers the target's requests for the data until `done()`."""
        deadline = time.monotonic() + timeout
        while not done():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            if not self.display.pending_events():
                select.select([self.display], [], [], 0.05)
                continue
            event = self.display.next_event()
            if event.type == X.SelectionRequest:
                self._answer(event)
            elif event.type == X.ClientMessage and event.client_type == self.atoms["XdndStatus"]:
                flags, action = event.data[1][1], event.data[1][4]
                self.statuses.append({"accepted": bool(flags & 1), "copy": action == self.atoms["XdndActionCopy"]})
            elif event.type == X.ClientMessage and event.client_type == self.atoms["XdndFinished"]:
                flags, action = event.data[1][1], event.data[1][2]
                self.finished = {"accepted": bool(flags & 1), "copy": action == self.atoms["XdndActionCopy"]}

    def _answer(self, request):
        prop = request.property or request.target
        if request.target == self.atoms["text/uri-list"]:
            request.requestor.change_property(prop, request.target, 8, self.data)
        else:
            prop = X.NONE
        notify = protocol.event.SelectionNotify(
            time=request.time, requestor=request.requestor, selection=request.selection,
            target=request.target, property=prop)
        request.requestor.send_event(notify)
        self.display.flush()


def read_png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG (what tools/icons writes)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert (depth, color, interlace) == (8, 6, 0), "expected 8-bit RGBA without interlace"
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        ftype, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 255
            elif ftype == 2:
                line[x] = (line[x] + b) & 255
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, b"".join(rows)

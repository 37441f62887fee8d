"""Drives the built program under X: a loopback https site that records what
pages report, the program as a child process, and its window seen from the
X server (as a window manager or a user would see it)."""
import contextlib
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from Xlib import X, Xatom, display, protocol

from xinput import DragSource

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
PORT = 47443
ORIGIN = f"https://localhost:{PORT}"
SITE_SERVER = os.path.join(SOURCE_DIR, "tools", "python", "loopback_site.py")


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set (run the tests through ctest)")
    return value


class Site:
    """The hosted application on loopback, serving `root`."""

    def __init__(self, root=os.path.join(HERE, "site"), cert_dir=None):
        self.root = root
        self.dir = tempfile.mkdtemp(prefix="tw-site-")
        self.report_file = os.path.join(self.dir, "reports.jsonl")
        open(self.report_file, "w").close()
        cert_dir = cert_dir or env_path("TIDEWELL_CERT_DIR")
        self.process = subprocess.Popen(
            [sys.executable, SITE_SERVER, "--port", str(PORT),
             "--root", root, "--cert", os.path.join(cert_dir, "cert.pem"),
             "--key", os.path.join(cert_dir, "key.pem"), "--report-file", self.report_file])
        subprocess.run([sys.executable, SITE_SERVER, "--wait-ready", "--port", str(PORT)], check=True)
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

    def __init__(self, binary=None, args=(), env=None, home=None, cwd=None, unset=()):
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
        for name in unset:  # e.g. DISPLAY, so that a Wayland run cannot fall back to X
            environment.pop(name, None)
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

    def wait_focus(self, window, timeout=10):
        """Whether the window has the keyboard focus within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while not self.has_focus(window) and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.has_focus(window)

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


class Compositor:
    """A Wayland session without a screen or GPU: weston's headless backend
    with its CPU renderer, on a socket in a private runtime folder. The module
    tests/e2e/wayland/weston_control.c gives it a seat (keyboard and pointer)
    and lets a test read the windows as the compositor has them, type keys and
    send the close request."""

    SOCKET = "wayland-tidewell-test"

    def __init__(self, width=1920, height=1080):
        weston = shutil.which("weston")
        if not weston:
            raise RuntimeError("weston is not installed (Debian package weston)")
        self.runtime_dir = tempfile.mkdtemp(prefix="tw-wayland-")
        os.chmod(self.runtime_dir, 0o700)
        self.control_dir = os.path.join(self.runtime_dir, "control")
        os.mkdir(self.control_dir)
        self.log_path = os.path.join(self.runtime_dir, "weston.log")
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment.update({"XDG_RUNTIME_DIR": self.runtime_dir, "TW_WESTON_CONTROL": self.control_dir})
        self.process = subprocess.Popen(
            [weston, "--backend=headless-backend.so", "--use-pixman", f"--width={width}", f"--height={height}",
             f"--socket={self.SOCKET}", "--idle-time=0", f"--modules={env_path('TIDEWELL_WESTON_CONTROL')}",
             f"--log={self.log_path}", "--logger-scopes=log,proto"],
            env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket_path = os.path.join(self.runtime_dir, self.SOCKET)
        deadline = time.monotonic() + 30
        while not os.path.exists(socket_path):
            if self.process.poll() is not None or time.monotonic() > deadline:
                log = self.log()
                self.close()
                raise RuntimeError(f"weston did not start: {log}")
            time.sleep(0.05)

    def client_env(self):
        """What a program needs to open its windows in this session and nowhere else."""
        return {"XDG_RUNTIME_DIR": self.runtime_dir, "WAYLAND_DISPLAY": self.SOCKET, "GDK_BACKEND": "wayland"}

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def requests(self, name):
        """The arguments of every request `name` (e.g. "xdg_toplevel.set_min_size")
        that clients sent, from the compositor's protocol log, in order."""
        interface, method = name.split(".")
        pattern = re.compile(rf" rq {re.escape(interface)}@\d+\.{re.escape(method)}\((.*)\)$")
        return [match.group(1) for match in map(pattern.search, self.log().splitlines()) if match]

    def command(self, text, timeout=10):
        result = os.path.join(self.control_dir, "result")
        with contextlib.suppress(FileNotFoundError):
            os.unlink(result)
        with open(os.path.join(self.control_dir, "command"), "w", encoding="ascii") as f:
            f.write(text + "\n")
        self.process.send_signal(signal.SIGUSR1)
        deadline = time.monotonic() + timeout
        while not os.path.exists(result):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"weston did not answer {text!r}: {self.log()}")
            time.sleep(0.02)
        with open(result, encoding="ascii") as f:
            answer = f.read()
        if answer.startswith("error"):
            raise AssertionError(f"weston refused {text!r}: {answer}")
        return answer

    def windows(self):
        """The toplevel windows, each a dict: pid, title and app_id (bytes),
        x, y, width, height (the window without its shadow), min and max
        sizes, maximized, fullscreen."""
        windows = []
        for line in self.command("windows").splitlines():
            fields = dict(field.split("=", 1) for field in line.split())
            windows.append({key: bytes.fromhex(value) if key in ("title", "app_id") else int(value)
                            for key, value in fields.items()})
        return windows

    def wait_window(self, pid, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            mine = [w for w in self.windows() if w["pid"] == pid and w["width"] > 0]
            if mine:
                return mine[0]
            time.sleep(0.1)
        raise AssertionError(f"no window of process {pid} appeared; the compositor has {self.windows()}")

    def keys(self, *codes):
        """A chord of evdev key codes (pressed in order, released in reverse)
        to the window with the keyboard focus."""
        self.command("keys " + ",".join(str(code) for code in codes))

    def close_windows(self):
        """The close request each window's close control would send."""
        self.command("close")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class FileDrag(DragSource):
    """A file manager dragging files over a window, offering them as text/uri-list."""

    def __init__(self, target, uris):
        super().__init__(target, {"text/uri-list": "".join(uri + "\r\n" for uri in uris).encode()})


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

"""The programs measured: the build's facts, how each subject is started and
ended, and one measured launch."""
import base64
import contextlib
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

from memory import measure_memory
from process_info import composites, proc_table, process_tree, tree_cpu_seconds

LAUNCH_TIMEOUT = 60.0
# The floor's window has the program's web view size (the main window's 1200 x 820).
VIEW_SIZE = (1200, 820)
# The floor drawing without accelerated compositing, as the program does on a
# machine without a GPU.
DIRECT_FLOOR = "floor, no compositing"


def log(text):
    print(f"[bench] {text}", flush=True)


def read_cache(build_dir):
    values = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            match = re.match(r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if match:
                values[match.group(1)] = match.group(2)
    return values


class Build:
    def __init__(self, build_dir):
        self.dir = os.path.abspath(build_dir)
        cache = read_cache(self.dir)
        self.url = cache.get("TIDEWELL_APP_URL", "https://localhost:47443/")
        parsed = urllib.parse.urlsplit(self.url)
        if parsed.hostname not in ("localhost", "127.0.0.1"):
            raise SystemExit(f"the build's start address {self.url} is not on loopback; "
                             "benchmarks need a build made for a local site")
        self.port = parsed.port or 443
        trusted = cache.get("TIDEWELL_TRUSTED_CERT", "")
        self.cert = trusted or os.path.join(self.dir, "certs", "cert.pem")
        self.key = os.path.join(os.path.dirname(self.cert), "key.pem")
        self.program = os.path.join(self.dir, "src", "app", "tidewell")
        self.floor = os.path.join(self.dir, "bench", "tidewell_floor")
        self.micro = os.path.join(self.dir, "bench", "bench_micro")
        self.facts_tool = os.path.join(self.dir, "bench", "bench_shell_facts")
        self.build_type = cache.get("CMAKE_BUILD_TYPE", "")
        self.compiler = cache.get("CMAKE_CXX_COMPILER", "")
        for path in (self.program, self.floor, self.micro, self.facts_tool, self.cert, self.key):
            if not os.path.exists(path):
                raise SystemExit(f"missing {path} (build the release preset first)")

    def shell_facts(self):
        """What the floor must match: our page scripts' sizes, the opening page's size."""
        out = subprocess.run([self.facts_tool], check=True, capture_output=True, text=True).stdout
        return json.loads(out)


def spki_fingerprint(cert_path):
    """base64 SHA-256 of the certificate's public key, as Chromium's
    --ignore-certificate-errors-spki-list wants it."""
    pem = subprocess.run(["openssl", "x509", "-in", cert_path, "-pubkey", "-noout"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pem, check=True,
                         capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def stop_tree(process):
    """Ends a subject: SIGTERM to the process we started, then SIGKILL for
    whatever of its tree is still there, each by its own pid. A process counts
    as the same one only while its start time matches (pids get reused)."""
    root = process.pid
    table = proc_table()
    members = {pid: table[pid][4] for pid in process_tree(root, table)}

    def still_running():
        now = proc_table()
        for pid in process_tree(root, now):
            if pid in now and pid not in members:
                members[pid] = now[pid][4]
        return [pid for pid, start in members.items()
                if pid in now and now[pid][4] == start and now[pid][3] != "Z"]

    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.kill(root, signal.SIGTERM)
    with contextlib.suppress(subprocess.TimeoutExpired):
        process.wait(timeout=5)
    deadline = time.monotonic() + 3
    killed = False
    while left := still_running():
        if time.monotonic() > deadline:
            if killed:
                log(f"warning: processes {left} did not end")
                break
            for pid in left:
                with contextlib.suppress(ProcessLookupError, PermissionError):
                    os.kill(pid, signal.SIGKILL)
            killed, deadline = True, time.monotonic() + 3
        time.sleep(0.05)
    if process.poll() is None:
        process.wait(timeout=5)


class Subject:
    def __init__(self, name, command_for, resizable=False, env=None):
        self.name = name
        self.command_for = command_for  # (home dir, window size) -> argv
        self.resizable = resizable
        self.window = VIEW_SIZE
        self.env = env or {}

    def fit_view(self, report):
        """Sizes the window so that the page sees the same view as in the others."""
        if self.resizable and report.get("width") and report.get("height"):
            self.window = (self.window[0] + VIEW_SIZE[0] - report["width"],
                           self.window[1] + VIEW_SIZE[1] - report["height"])

    def launch(self, home):
        env = dict(os.environ)
        env.update({"XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                    "XDG_CONFIG_HOME": os.path.join(home, "config")})
        env.update(self.env)
        argv = self.command_for(home, self.window)
        with open(os.path.join(home, "stderr.txt"), "wb") as stderr:
            started = time.time()
            process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=stderr,
                                       start_new_session=True)
        return started, process


def make_subjects(build, script_sizes, content_bytes, chromium):
    sizes = ",".join(str(s) for s in script_sizes)

    def floor(extra=()):
        return lambda home, _window: [build.floor, f"--url={build.url}", f"--cert={build.cert}",
                             f"--data-dir={os.path.join(home, 'floor')}", f"--scripts={sizes}",
                             f"--content-bytes={content_bytes}", f"--size={VIEW_SIZE[0]}x{VIEW_SIZE[1]}", *extra]

    subjects = {"tidewell": Subject("tidewell", lambda home, _window: [build.program]),
                "floor": Subject("floor", floor()),
                DIRECT_FLOOR: Subject("floor-direct", floor(["--compositing=off"]))}
    if chromium:
        spki = spki_fingerprint(build.cert)

        def chromium_argv(home, window):
            argv = [chromium, f"--app={build.url}", f"--user-data-dir={os.path.join(home, 'chromium')}",
                    "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--disable-gpu", "--password-store=basic",
                    f"--ignore-certificate-errors-spki-list={spki}",
                    f"--window-size={window[0]},{window[1]}"]
            if os.geteuid() == 0:
                argv.append("--no-sandbox")
            return argv

        subjects["chromium"] = Subject("chromium", chromium_argv, resizable=True)
    return subjects, floor


# The start page's background (bench/site/start.html), which fills the middle
# of the view: every subject's window covers the middle of the screen.
PAGE_BACKGROUND = (0xF4, 0xF8, 0xFA)


class ScreenWatcher:
    """Notes when the start page's pixels are first on the X screen: a small
    square in the middle of the screen, read from the server every few
    milliseconds, turns the page's background colour. Read from the screen,
    not from an engine signal, so that every subject is measured alike."""

    def __init__(self):
        from Xlib import X, display  # python3-xlib: installed with the bench's packages

        self.seen_at = None
        self._stop = threading.Event()
        self._thread = None
        self._zpixmap = X.ZPixmap
        self._display = display.Display()
        screen = self._display.screen()
        self._root = screen.root
        self._square = (screen.width_in_pixels // 2 - 2, screen.height_in_pixels // 2 - 2, 4, 4)
        self._want = bytes(reversed(PAGE_BACKGROUND))  # the server's BGRX pixel order

    def _matches(self):
        data = self._root.get_image(*self._square, self._zpixmap, 0xFFFFFFFF).data
        return all(data[i:i + 3] == self._want for i in range(0, len(data), 4))

    def start(self):
        if self._matches():
            raise RuntimeError("the page's colour is on the screen before the subject started")

        def watch():
            while not self._stop.is_set():
                if self._matches():
                    self.seen_at = time.time()
                    return
                time.sleep(0.003)

        self._thread = threading.Thread(target=watch, daemon=True)
        self._thread.start()
        return self

    def wait(self, timeout):
        self._thread.join(timeout)
        return self.seen_at

    def close(self):
        self._stop.set()
        if self._thread:
            self._thread.join(5)
        self._display.close()


def run_once(site, subject, page, event, settle=None):
    """One launch: serve `page`, start the subject, wait for its report,
    optionally settle and measure memory, then end it."""
    site.serve(page)
    home = tempfile.mkdtemp(prefix=f"tw-bench-{subject.name}-")
    process = None
    watcher = ScreenWatcher().start() if settle is not None else None
    try:
        started, process = subject.launch(home)
        deadline = time.monotonic() + LAUNCH_TIMEOUT
        marks = []

        def on_other(record):
            # The page says its measured span begins: note the tree's CPU time.
            if record.get("event") == "mark":
                marks.append(tree_cpu_seconds(process.pid))

        report = site.wait(event, deadline, process, on_other)
        cpu = tree_cpu_seconds(process.pid)
        result = {"report": report, "received_ms": (report["_received"] - started) * 1000.0, "cpu_s": cpu}
        if "at" in report:
            result["startup_ms"] = report["at"] - started * 1000.0
            # Where the time went: up to the navigation's start, to the first
            # response byte, to the load event (the page's own timings).
            if report.get("timeOrigin"):
                result["navigation_start_ms"] = report["timeOrigin"] - started * 1000.0
                result["response_ms"] = report.get("responseStart")
                result["load_event_ms"] = report.get("loadStart")
        if marks and report.get("count"):
            result["cpu_us_per_call"] = (cpu - marks[0]) * 1e6 / report["count"]
        if settle is not None:
            # Memory is sampled once the page is on the screen (the frame
            # buffers exist by then) and `settle` seconds have passed.
            seen_at = watcher.wait(max(0.0, deadline - time.monotonic()))
            if seen_at is not None:
                result["first_frame_ms"] = (seen_at - started) * 1000.0
            result["composited"] = composites(process.pid)
            end = time.monotonic() + settle
            frame = None
            while time.monotonic() < end:
                try:
                    record = site.reports.get(timeout=max(0.01, end - time.monotonic()))
                except queue.Empty:
                    break
                if record.get("event") == "frame" and frame is None:
                    frame = record
            if frame:
                result["frame_after_load_ms"] = frame["at"] - report["at"]
            result["processes"] = measure_memory(process.pid)
            for key in ("pss_kb", "tree_pss_kb"):
                result[key] = sum(p[key] for p in result["processes"])
        return result
    except RuntimeError as error:
        stderr = ""
        with contextlib.suppress(OSError):
            with open(os.path.join(home, "stderr.txt"), encoding="utf-8", errors="replace") as f:
                stderr = f.read()[-2000:]
        raise RuntimeError(f"{subject.name} on {page}: {error}\n{stderr}") from None
    finally:
        if watcher is not None:
            watcher.close()
        if process is not None:
            stop_tree(process)
        shutil.rmtree(home, ignore_errors=True)


@contextlib.contextmanager
def session_bus():
    """A desktop session bus for the whole run, as every desktop has one:
    without it the toolkit would start a bus of its own inside each measured
    process tree. Nothing is done when one is already there."""
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not shutil.which("dbus-daemon"):
        yield
        return
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = daemon.stdout.readline().strip()
        if address:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        yield
    finally:
        os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # Services the bus started (the accessibility bus) end with it.
        started_by_bus = [pid for pid in process_tree(daemon.pid) if pid != daemon.pid]
        daemon.terminate()
        daemon.wait(timeout=10)
        for pid in started_by_bus:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.kill(pid, signal.SIGTERM)

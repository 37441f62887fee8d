#!/usr/bin/env python3
"""Tidewell benchmarks: every figure is a median over repeated runs, quoted as
a ratio against a baseline measured in the same run (the machines are shared
and noisy).

  start-up   process start -> load event of the hosted start page
  memory     PSS of the whole process tree once the page has loaded and settled
  bridge     refused invoke round trips per second, transports A and B,
             against the floor's raw "ipc" scheme round trip
  content    appcontent:// requests per second against the floor's scheme
  micro      Google Benchmark binary (bench/micro)
  size       the stripped release binary

The subjects: the program, the floor (bench/baseline, a minimal WebKitGTK
host) and Chromium in app mode. Runs alternate between subjects so that noise
hits all alike. Needs a display (./tidewell bench provides Xvfb).

Usage: run.py --build build/release --out bench/results [--reps 5] [--only start,throughput,...]
"""
import argparse
import array
import base64
import collections
import contextlib
import datetime
import hashlib
import http.server
import json
import os
import platform
import queue
import re
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import attacks

HERE = os.path.dirname(os.path.abspath(__file__))
SITE_DIR = os.path.join(HERE, "site")

PHASES = ("start", "throughput", "candidates", "micro", "size", "attacks")
SETTLE_SECONDS = 3.0
LAUNCH_TIMEOUT = 60.0
# The floor's window has the program's web view size (the main window's 1200 x 820).
VIEW_SIZE = (1200, 820)

# Settings a shell could choose to lower memory without changing what a page
# can do or how it renders; each is measured on the floor: (label, floor
# options, environment). The memory limits are polled every second so that
# they can act within the settling time.
MEMORY_LIMITS = ["--web-memory-limit=128", "--network-memory-limit=64", "--memory-poll=1"]
CANDIDATES = [
    ("engine defaults", [], {}),
    ("cache model: document viewer", ["--cache-model=document-viewer"], {}),
    ("back/forward page cache off", ["--page-cache=off"], {}),
    ("memory pressure limits: web 128 MB, network 64 MB", MEMORY_LIMITS, {}),
    ("glibc malloc: MALLOC_ARENA_MAX=2 (environment, not engine API)", [], {"MALLOC_ARENA_MAX": "2"}),
    ("all of the above", ["--cache-model=document-viewer", "--page-cache=off", *MEMORY_LIMITS],
     {"MALLOC_ARENA_MAX": "2"}),
]

# The floor drawing without accelerated compositing, as the program does on a
# machine without a GPU.
DIRECT_FLOOR = "floor, no compositing"

TARGETS = {
    # Against the floor in the program's own rendering mode:
    "startup_ratio": 1.03,      # at most, against the floor
    "memory_extra_mb": 3.0,     # at most, over the floor
    "throughput_ratio": 0.9,    # at least, against the floor's raw scheme round trip
    "access_ns": 500.0,         # "well under a microsecond": at most half of one
    "stripped_bytes": 2 * 1024 * 1024,
    # Without a GPU, against the floor in the engine's own (composited) mode:
    "gpu_less_pss_ratio": 0.80,           # tree PSS, at most
    "gpu_less_first_frame_ratio": 0.90,   # first frame on screen, at most
    "gpu_less_startup_ratio": 1.0,        # start to load event, at most
}


def log(text):
    print(f"[bench] {text}", flush=True)


# ---------------------------------------------------------------- build facts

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


# ---------------------------------------------------------------- the site

class Site:
    """The hosted application on loopback. "/" is whichever page the current
    scenario needs; pages POST their reports to /__report."""

    def __init__(self, port, cert, key):
        self.page = "start.html"
        self.reports = queue.Queue()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, fmt, *args):
                pass

            def send_body(self, status, body, content_type):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                name = site.page if path == "/" else path.lstrip("/")
                file = os.path.join(SITE_DIR, name)
                if "/" in name or not os.path.isfile(file):
                    self.send_body(404, b"not found", "text/plain")
                    return
                kind = "text/html; charset=utf-8" if name.endswith(".html") else "text/javascript"
                with open(file, "rb") as f:
                    self.send_body(200, f.read(), kind)

            def do_POST(self):
                received = time.time()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                if urllib.parse.urlsplit(self.path).path != "/__report":
                    self.send_body(404, b"not found", "text/plain")
                    return
                try:
                    record = json.loads(body or b"null")
                except ValueError:
                    record = {"unparsable": body.decode("utf-8", "replace")}
                if isinstance(record, dict):
                    record["_received"] = received
                    site.reports.put(record)
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def serve(self, page):
        self.page = page
        while not self.reports.empty():
            self.reports.get_nowait()

    def wait(self, event, deadline, process, on_other=None):
        """The first report of this kind; others that come first go to `on_other`."""
        while time.monotonic() < deadline:
            try:
                record = self.reports.get(timeout=0.05)
            except queue.Empty:
                if process.poll() is not None:
                    raise RuntimeError(f"exited with status {process.returncode} before reporting")
                continue
            if record.get("event") == event:
                return record
            if on_other:
                on_other(record)
        raise RuntimeError(f"no '{event}' report in time")

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# ---------------------------------------------------------------- processes

def proc_table():
    """pid -> (ppid, session id, comm, state, start time) for every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # comm is in parentheses and may hold spaces; the fields after it start at "state".
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), int(fields[3]), comm, fields[0], int(fields[19]))
    return table


def process_tree(root, table=None):
    """The root, its descendants, and anything left in its session: pid -> comm."""
    table = table if table is not None else proc_table()
    members = {root} if root in table else set()
    changed = True
    while changed:
        changed = False
        for pid, (ppid, sid, *_rest) in table.items():
            if pid not in members and (ppid in members or sid == root):
                members.add(pid)
                changed = True
    return {pid: table[pid][2] for pid in members}


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def tree_cpu_seconds(root):
    """User and system CPU time used so far by the live processes of the tree."""
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / CLOCK_TICKS


def read_cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def process_kind(pid, comm, root):
    """UI / web content / network / GPU / other, for both engines."""
    if pid == root:
        return "UI"
    if comm.startswith("WebKitWebProces"):
        return "web content"
    if comm.startswith("WebKitNetworkPr"):
        return "network"
    if comm.startswith("WebKitGPUProces"):
        return "GPU"
    args = b" ".join(read_cmdline(pid))
    match = re.search(rb"--type=([a-z-]+)", args)
    if match:
        kind = match.group(1).decode()
        if kind == "renderer":
            return "web content"
        if kind == "utility" and b"network.mojom" in args:
            return "network"
        if kind == "gpu-process":
            return "GPU"
        return kind
    return "other: " + comm


def smaps_rollup(pid):
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as f:
            for line in f:
                match = re.match(r"^(\w+):\s+(\d+) kB", line)
                if match:
                    values[match.group(1)] = int(match.group(2))
    except OSError:
        return None
    return values


GL_LIBRARY = re.compile(r"/(libgallium[^/]*|[a-z0-9_]+_dri\.so|libGLX_mesa[^/]*|libEGL_mesa[^/]*)$")


def gl_libraries(pid):
    found = set()
    try:
        with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as f:
            for line in f:
                match = GL_LIBRARY.search(line.strip())
                if match:
                    found.add(match.group(1))
    except OSError:
        pass
    return found


PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024
PFN_MASK = (1 << 55) - 1
VMA_LINE = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")


# What a mapping holds, by its name; the first match decides.
MAPPING_CATEGORIES = [
    ("GL stack (Mesa, LLVM)", re.compile(r"/(libLLVM|libgallium|[a-z0-9_]+_dri\.so|libGLX|libEGL|libGL\b|libglapi|"
                                         r"libgbm|libdrm|libepoxy)")),
    ("WebKit", re.compile(r"/libwebkit2gtk")),
    ("JavaScriptCore", re.compile(r"/libjavascriptcoregtk")),
    ("speech synthesis (flite)", re.compile(r"/libflite")),
    ("ICU", re.compile(r"/libicu")),
    ("GStreamer", re.compile(r"/libgst")),
    ("program", re.compile(r"/(tidewell|tidewell_floor|chromium)$")),
    ("other libraries", re.compile(r"\.so(\.[0-9.]+)?$")),
    ("malloc heap", re.compile(r"^\[heap\]$")),
    ("stacks", re.compile(r"^\[stack")),
    ("shared buffers", re.compile(r"^(/memfd:|/dev/shm/|/SYSV)|\(deleted\)$")),
    ("anonymous (engine allocators, JS heap, thread stacks)", re.compile(r"^(\[anon[^\]]*\])?$")),
    ("other files", re.compile(r"")),
]


def mapping_category(name):
    for label, pattern in MAPPING_CATEGORIES:
        if pattern.search(name):
            return label
    return "other files"


def resident_pages(pid):
    """(page frame, kind, category) of every resident page the process maps,
    kind being anon, file or shmem. Reads pagemap only for mappings with
    resident pages."""
    pages = []
    try:
        with open(f"/proc/{pid}/smaps", encoding="utf-8", errors="replace") as f:
            smaps = f.read().splitlines()
        with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            vma = None
            for line in smaps:
                match = VMA_LINE.match(line)
                if match:
                    vma = match
                    continue
                if vma is None or not line.startswith("Rss:") or int(line.split()[1]) == 0:
                    continue
                start, end = int(vma.group(1), 16), int(vma.group(2), 16)
                name = vma.group(4)
                category = mapping_category(name)
                shared_memory = category == "shared buffers"
                pagemap.seek(start // (PAGE_KB * 1024) * 8)
                entries = array.array("Q")
                entries.frombytes(pagemap.read((end - start) // (PAGE_KB * 1024) * 8))
                for entry in entries:
                    if entry >> 63:  # present
                        # Bit 61: a file page or shared anonymous memory.
                        kind = ("shmem" if shared_memory else "file") if (entry >> 61) & 1 else "anon"
                        pages.append((entry & PFN_MASK, kind, category))
                vma = None
    except OSError:
        return None
    return pages


def tree_pss(pids):
    """PSS as if the tree were alone on the machine: a page shared with
    processes outside the tree counts whole. Plain PSS divides the shared
    libraries' pages among every process on the machine that maps them, so
    it moves with whatever else runs (other tests with the same engine).
    Per process: kB by kind (anon, file, shmem) and by mapping category."""
    pages = {pid: resident_pages(pid) for pid in pids}
    mappers = collections.Counter(pfn for found in pages.values() if found for pfn, _, _ in found)
    result = {}
    for pid, found in pages.items():
        if found is None:
            continue
        kinds = {"anon": 0.0, "file": 0.0, "shmem": 0.0}
        categories = collections.Counter()
        for pfn, kind, category in found:
            share = PAGE_KB / mappers[pfn]
            kinds[kind] += share
            categories[category] += share
        result[pid] = (kinds, categories)
    return result


def page_frames_visible():
    """Whether pagemap shows page frame numbers here (it needs CAP_SYS_ADMIN)."""
    probe = bytearray(PAGE_KB * 1024)  # touched, so resident
    address = (id(probe) // (PAGE_KB * 1024)) * 8
    try:
        with open("/proc/self/pagemap", "rb") as pagemap:
            pagemap.seek(address)
            entry = int.from_bytes(pagemap.read(8), "little")
    except OSError:
        return False
    return bool(entry >> 63) and (entry & PFN_MASK) != 0


PAGE_FRAMES_VISIBLE = page_frames_visible()


def measure_memory(root):
    tree = process_tree(root)
    if not PAGE_FRAMES_VISIBLE:
        # Without frame numbers the tree's own sharing cannot be told: plain PSS stands in.
        local = {pid: ({"anon": r.get("Pss_Anon", 0), "file": r.get("Pss_File", 0), "shmem": r.get("Pss_Shmem", 0)},
                       collections.Counter())
                 for pid in tree if (r := smaps_rollup(pid)) is not None}
    else:
        local = tree_pss(tree)
    processes = []
    for pid, comm in sorted(tree.items()):
        rollup = smaps_rollup(pid)
        if rollup is None or pid not in local:
            continue
        own, categories = local[pid]
        processes.append({"pid": pid, "comm": comm, "kind": process_kind(pid, comm, root),
                          "pss_kb": rollup.get("Pss", 0), "pss_anon_kb": rollup.get("Pss_Anon", 0),
                          "pss_file_kb": rollup.get("Pss_File", 0), "pss_shmem_kb": rollup.get("Pss_Shmem", 0),
                          "tree_pss_kb": round(sum(own.values())), "tree_anon_kb": round(own["anon"]),
                          "tree_file_kb": round(own["file"]), "tree_shmem_kb": round(own["shmem"]),
                          "tree_categories_kb": {k: round(v) for k, v in categories.items()},
                          "gl": sorted(gl_libraries(pid))})
    return processes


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


# ---------------------------------------------------------------- subjects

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


def composites(root):
    """Whether the tree's web process composites its layers: the engine starts
    its compositor threads only then."""
    for pid, comm in process_tree(root).items():
        if not comm.startswith("WebKitWebProces"):
            continue
        with contextlib.suppress(OSError):
            for task in os.listdir(f"/proc/{pid}/task"):
                with contextlib.suppress(OSError):
                    with open(f"/proc/{pid}/task/{task}/comm", encoding="utf-8", errors="replace") as f:
                        if "Compositor" in f.read():
                            return True
    return False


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


def rotate(items, shift):
    shift %= len(items)
    return items[shift:] + items[:shift]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


# ---------------------------------------------------------------- phases

def phase_start(site, subjects, reps):
    """Start-up time and memory, alternating subjects; one discarded warm-up each."""
    names = list(subjects)
    for name in names:
        log(f"warm-up: {name}")
        warm = run_once(site, subjects[name], "start.html", "load", settle=0.5)
        subjects[name].fit_view(warm["report"])
    runs = {name: [] for name in names}
    for rep in range(reps):
        for name in rotate(names, rep):
            result = run_once(site, subjects[name], "start.html", "load", settle=SETTLE_SECONDS)
            runs[name].append(result)
            log(f"start {rep + 1}/{reps} {name}: {result['startup_ms']:.0f} ms, "
                f"{result['tree_pss_kb'] / 1024:.1f} MB tree PSS ({result['pss_kb'] / 1024:.1f} MB PSS)")
    return runs


MEMORY_KEYS = ("pss_kb", "pss_anon_kb", "pss_file_kb", "pss_shmem_kb", "tree_pss_kb", "tree_anon_kb",
               "tree_file_kb", "tree_shmem_kb")


def summarise_memory(runs):
    """Medians for the whole tree and per kind of process."""
    by_kind = {}
    for run in runs:
        kinds = {}
        for p in run["processes"]:
            entry = kinds.setdefault(p["kind"], dict.fromkeys(MEMORY_KEYS + ("count",), 0))
            for key in MEMORY_KEYS:
                entry[key] += p[key]
            entry["count"] += 1
            for category, kb in p["tree_categories_kb"].items():
                entry.setdefault("categories", collections.Counter())[category] += kb
        for kind, entry in kinds.items():
            by_kind.setdefault(kind, []).append(entry)
    summary = {}
    for kind, entries in by_kind.items():
        summary[kind] = {key: median([e[key] for e in entries]) for key in MEMORY_KEYS + ("count",)}
        summary[kind]["seen_in_runs"] = len(entries)
        names = {c for e in entries for c in e.get("categories", {})}
        summary[kind]["categories_kb"] = {c: median([e.get("categories", {}).get(c, 0) for e in entries])
                                          for c in sorted(names)}
    gl = sorted({lib for run in runs for p in run["processes"] for lib in p["gl"]})
    return {"median_pss_kb": median([r["pss_kb"] for r in runs]), "runs_pss_kb": [r["pss_kb"] for r in runs],
            "median_tree_pss_kb": median([r["tree_pss_kb"] for r in runs]),
            "runs_tree_pss_kb": [r["tree_pss_kb"] for r in runs], "by_process": summary, "gl_libraries": gl}


THROUGHPUT_CASES = [
    # (key, subject, page)
    ("bridge_a", "tidewell", "bridge.html"),
    ("bridge_raw", "floor", "bridge.html"),
    ("bridge_b", "tidewell", "bridge_csp.html"),
    ("content", "tidewell", "content.html"),
    ("content_raw", "floor", "content.html"),
]


def phase_throughput(site, subjects, reps):
    runs = {key: [] for key, _, _ in THROUGHPUT_CASES}
    for rep in range(reps):
        for key, name, page in rotate(THROUGHPUT_CASES, rep):
            result = run_once(site, subjects[name], page, "throughput")
            report = result["report"]
            if "error" in report:
                raise RuntimeError(f"{key}: the page failed: {report['error']}")
            report["cpu_us_per_call"] = result.get("cpu_us_per_call")
            runs[key].append(report)
            log(f"throughput {rep + 1}/{reps} {key}: {report['rate']:.0f}/s, "
                f"{report['cpu_us_per_call'] or 0:.0f} us CPU a call")
    return runs


def phase_candidates(site, floor_command, reps):
    subjects = [(label, Subject("floor", floor_command(extra), env=env)) for label, extra, env in CANDIDATES]
    runs = {label: [] for label, _, _ in CANDIDATES}
    for rep in range(reps):
        for label, subject in rotate(subjects, rep):
            result = run_once(site, subject, "start.html", "load", settle=SETTLE_SECONDS)
            runs[label].append(result)
            log(f"candidate {rep + 1}/{reps} {label}: {result['tree_pss_kb'] / 1024:.1f} MB tree PSS")
    return runs


def phase_micro(build, reps):
    out = subprocess.run([build.micro, "--benchmark_format=json", f"--benchmark_repetitions={reps}",
                          "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2"],
                         check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    results = {}
    wanted = "median" if reps > 1 else None  # one repetition reports no aggregates
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != wanted:
            continue
        if b.get("error_occurred"):
            raise RuntimeError(f"{b['run_name']}: {b.get('error_message')}")
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        results[b["run_name"]] = {"cpu_ns": b["cpu_time"] * scale, "real_ns": b["real_time"] * scale}
    return results


def phase_size(build):
    sizes = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, path in (("tidewell", build.program), ("floor", build.floor)):
            copy = os.path.join(tmp, name)
            shutil.copyfile(path, copy)
            subprocess.run(["strip", "--strip-all", copy], check=True)
            sizes[name] = {"unstripped": os.path.getsize(path), "stripped": os.path.getsize(copy)}
    return sizes


# ---------------------------------------------------------------- report

def machine_facts():
    facts = {"date": datetime.datetime.now().isoformat(timespec="seconds"), "host": platform.node(),
             "kernel": platform.release(), "cpus": os.cpu_count()}
    with contextlib.suppress(OSError):
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            model = re.search(r"model name\s*:\s*(.*)", f.read())
            facts["cpu"] = model.group(1) if model else ""
    with contextlib.suppress(OSError, subprocess.CalledProcessError):
        facts["webkitgtk"] = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], check=True,
                                            capture_output=True, text=True).stdout.strip()
    facts["loadavg_start"] = os.getloadavg()
    return facts


def fmt_ratio(value):
    return "n/a" if value is None else f"{value:.3f}x"


def build_results(args, build, facts, data):
    results = {"machine": facts, "build": {"dir": build.dir, "type": build.build_type, "compiler": build.compiler,
                                           "url": build.url}, "repetitions": args.reps,
               "tree_pss": PAGE_FRAMES_VISIBLE}
    results.update(data)
    targets = []
    start = data.get("start")
    if start:
        startup = {name: median([r["startup_ms"] for r in runs]) for name, runs in start.items()}
        received = {name: median([r["received_ms"] for r in runs]) for name, runs in start.items()}
        frames = {name: median([r.get("frame_after_load_ms") for r in runs]) for name, runs in start.items()}
        memory = {name: summarise_memory(runs) for name, runs in start.items()}
        cpu = {name: median([r["cpu_s"] * 1000 for r in runs]) for name, runs in start.items()}
        phases = {name: {key: median([r.get(key) for r in runs])
                         for key in ("navigation_start_ms", "response_ms", "load_event_ms")}
                  for name, runs in start.items()}
        results["startup_summary"] = {"median_ms": startup, "median_received_ms": received, "median_cpu_ms": cpu,
                                      "phases_ms": phases,
                                      "runs_ms": {n: [r["startup_ms"] for r in runs] for n, runs in start.items()},
                                      "frame_after_load_ms": frames}
        results["memory_summary"] = memory
        first_frame = {name: median([r.get("first_frame_ms") for r in runs]) for name, runs in start.items()}
        composited = {name: any(r.get("composited") for r in runs) for name, runs in start.items()}
        results["startup_summary"]["first_frame_ms"] = first_frame
        results["startup_summary"]["runs_first_frame_ms"] = {n: [r.get("first_frame_ms") for r in runs]
                                                             for n, runs in start.items()}
        results["startup_summary"]["composited"] = composited
        # The floor in the program's own mode: what the shell adds.
        same = "floor" if composited["tidewell"] or DIRECT_FLOOR not in start else DIRECT_FLOOR
        results["startup_summary"]["same_mode_floor"] = same
        ratio = startup["tidewell"] / startup[same]
        targets.append({"name": "start-up", "figure": f"{ratio:.3f}x {same} "
                        f"({startup['tidewell']:.0f} ms vs {startup[same]:.0f} ms)",
                        "target": f"<= {TARGETS['startup_ratio']}x floor in the same mode",
                        "met": ratio <= TARGETS["startup_ratio"]})
        extra_mb = (memory["tidewell"]["median_tree_pss_kb"] - memory[same]["median_tree_pss_kb"]) / 1024
        same_mode = composited["tidewell"] == composited[same]
        targets.append({"name": "memory", "figure": f"{extra_mb:+.1f} MB over the {same} "
                        f"({memory['tidewell']['median_tree_pss_kb'] / 1024:.1f} vs "
                        f"{memory[same]['median_tree_pss_kb'] / 1024:.1f} MB tree PSS); rendering mode "
                        f"{'the same' if same_mode else 'DIFFERS'}",
                        "target": f"<= floor + {TARGETS['memory_extra_mb']:.0f} MB, same rendering mode",
                        "met": extra_mb <= TARGETS["memory_extra_mb"] and same_mode})
        # The rendering mode the program picks, against the engine's own mode.
        mode = "composited (a GPU)" if composited["tidewell"] else "no compositing (no GPU)"
        for what, ours, theirs, unit, target in (
                ("memory", memory["tidewell"]["median_tree_pss_kb"] / 1024,
                 memory["floor"]["median_tree_pss_kb"] / 1024, "MB tree PSS", "gpu_less_pss_ratio"),
                ("first frame on screen", first_frame["tidewell"], first_frame["floor"], "ms",
                 "gpu_less_first_frame_ratio"),
                ("start-up", startup["tidewell"], startup["floor"], "ms", "gpu_less_startup_ratio")):
            if ours is None or theirs is None:
                continue
            ratio = ours / theirs
            digits = 1 if unit.startswith("MB") else 0
            targets.append({"name": f"{what}, program's mode: {mode}",
                            "figure": f"{ratio:.3f}x composited floor ({ours:.{digits}f} vs {theirs:.{digits}f} {unit})",
                            "target": f"<= {TARGETS[target]}x without a GPU", "met": ratio <= TARGETS[target]})
    throughput = data.get("throughput")
    if throughput:
        rates = {key: median([r["rate"] for r in runs]) for key, runs in throughput.items()}
        costs = {key: median([r.get("cpu_us_per_call") for r in runs]) for key, runs in throughput.items()}
        results["throughput_summary"] = {"median_per_s": rates, "median_cpu_us_per_call": costs,
                                         "runs_per_s": {k: [r["rate"] for r in v] for k, v in throughput.items()},
                                         "samples": {k: v[0].get("sample") for k, v in throughput.items() if v},
                                         "violations": {k: [r.get("violations") for r in v]
                                                        for k, v in throughput.items()}}
        for key, raw, label in (("bridge_a", "bridge_raw", "bridge, transport A (ipc scheme)"),
                                ("bridge_b", "bridge_raw", "bridge, transport B (message channel)"),
                                ("content", "content_raw", "content scheme")):
            ratio = rates[key] / rates[raw]
            targets.append({"name": label, "figure": f"{ratio:.3f}x floor ({rates[key]:.0f}/s vs {rates[raw]:.0f}/s)",
                            "target": f">= {TARGETS['throughput_ratio']}x floor's raw scheme round trip",
                            "met": ratio >= TARGETS["throughput_ratio"]})
    micro = data.get("micro")
    if micro and "access_decision_remote" in micro:
        ns = micro["access_decision_remote"]["cpu_ns"]
        targets.append({"name": "access decision", "figure": f"{ns:.0f} ns",
                        "target": f"well under 1 us (<= {TARGETS['access_ns']:.0f} ns)",
                        "met": ns <= TARGETS["access_ns"]})
    size = data.get("size")
    if size:
        stripped = size["tidewell"]["stripped"]
        targets.append({"name": "stripped binary", "figure": f"{stripped / 1024 / 1024:.2f} MB ({stripped} bytes)",
                        "target": "< 2 MB", "met": stripped < TARGETS["stripped_bytes"]})
    candidates = data.get("candidates")
    if candidates:
        results["candidates_summary"] = {label: summarise_memory(runs) for label, runs in candidates.items()}
    results["attacks"] = data.get("attacks")
    results["targets"] = targets + attacks.targets(data.get("attacks"))
    return results


def category_table(mem, floor="floor"):
    """Tree PSS by what the mapping holds, per process, for the floor (in the
    program's rendering mode) and the program."""
    names = [n for n in (floor, "tidewell") if n in mem]
    kinds = ["UI", "web content", "network"]
    categories = sorted({c for n in names for k in mem[n]["by_process"].values() for c in k["categories_kb"]},
                        key=lambda c: -sum(mem[n]["by_process"].get(k, {}).get("categories_kb", {}).get(c, 0)
                                           for n in names for k in kinds))

    def cell(name, kind, category):
        return mem[name]["by_process"].get(kind, {}).get("categories_kb", {}).get(category, 0) / 1024

    lines = ["### Where the memory goes, by what the pages hold (median tree PSS, MB)", "",
             "| mapping | " + " | ".join(f"{n} {k}" for n in names for k in kinds) + " | program - floor |",
             "|---|" + "---|" * (len(names) * len(kinds) + 1)]
    for category in categories:
        row = [cell(n, k, category) for n in names for k in kinds]
        diff = sum(cell("tidewell", k, category) - cell(floor, k, category) for k in kinds) \
            if len(names) == 2 else 0
        lines.append(f"| {category} | " + " | ".join(f"{v:.1f}" for v in row) + f" | {diff:+.1f} |")
    return lines


def write_markdown(results, path):
    lines = ["# Tidewell benchmarks", ""]
    m = results["machine"]
    lines += [f"{m['date']} on {m.get('cpu', '?')} ({m['cpus']} CPUs), kernel {m['kernel']}, "
              f"WebKitGTK {m.get('webkitgtk', '?')}; {results['build']['type']} build with "
              f"{os.path.basename(results['build']['compiler'])}. Load average at start: "
              f"{', '.join(f'{x:.1f}' for x in m['loadavg_start'])}; at end: "
              f"{', '.join(f'{x:.1f}' for x in m.get('loadavg_end', ()))}.",
              "", f"Every figure is the median of {results['repetitions']} runs, alternating subjects; "
              "ratios are against the floor (bench/baseline) measured in the same run.", ""]
    lines += ["## Targets", "", "| what | figure | target | met |", "|---|---|---|---|"]
    for t in results["targets"]:
        lines.append(f"| {t['name']} | {t['figure']} | {t['target']} | {'yes' if t['met'] else '**no**'} |")
    lines.append("")

    if "startup_summary" in results:
        s = results["startup_summary"]
        mem = results["memory_summary"]
        floor_ms = s["median_ms"]["floor"]
        floor_kb = mem["floor"]["median_tree_pss_kb"]
        if not results.get("tree_pss", True):
            lines += ["**Page frames were not visible (run as root for tree PSS): the tree PSS figures below are "
                      "plain PSS.**", ""]
        lines += ["## Start-up and memory", "",
                  "Start-up: process start to the start page's load event (the page reports the moment); "
                  "CPU ms: user + system time the process tree had used by then, which the machine's other "
                  "load hardly moves. "
                  f"Memory: the whole process tree {SETTLE_SECONDS:.0f} s after the load event and the first "
                  "frame on screen, whichever came later. *Tree PSS* "
                  "shares a page only among the tree's own processes, as if nothing else ran; plain PSS also "
                  "divides the engine's libraries among other programs that map them (other test runs), so it "
                  "moves with the machine's load and is given for reference.", "",
                  "First frame: process start until the start page's pixels are on the X screen (read from the "
                  "screen, a square in its middle). Composited: whether the web process composites its layers (its compositor threads). "
                  "Ratios are against the floor in the engine's own mode.", "",
                  "| subject | composited | start-up ms | ratio | runs (ms) | first frame ms | ratio | runs (ms) "
                  "| CPU ms | tree PSS MB | ratio | runs (MB) | PSS MB |",
                  "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
        frames = s.get("first_frame_ms", {})
        floor_frame = frames.get("floor")

        def frame_cells(name):
            value = frames.get(name)
            if value is None:
                return "n/a | n/a | n/a"
            runs = s.get("runs_first_frame_ms", {}).get(name, [])
            return (f"{value:.0f} | {fmt_ratio(value / floor_frame if floor_frame else None)} | "
                    + ", ".join("-" if v is None else f"{v:.0f}" for v in runs))

        for name in s["median_ms"]:
            ms = s["median_ms"][name]
            kb = mem[name]["median_tree_pss_kb"]
            mode = s.get("composited", {}).get(name)
            lines.append(f"| {name} | {'n/a' if mode is None else 'yes' if mode else 'no'} | "
                         f"{ms:.0f} | {fmt_ratio(ms / floor_ms)} | "
                         f"{', '.join(f'{v:.0f}' for v in s['runs_ms'][name])} | {frame_cells(name)} | "
                         f"{s['median_cpu_ms'][name]:.0f} | "
                         f"{kb / 1024:.1f} | "
                         f"{fmt_ratio(kb / floor_kb)} | "
                         f"{', '.join(f'{v / 1024:.1f}' for v in mem[name]['runs_tree_pss_kb'])} | "
                         f"{mem[name]['median_pss_kb'] / 1024:.1f} |")
        lines += ["", "Where the start-up time goes (medians, ms): process start to the navigation's start "
                  "(process and engine start-up, window, web process); navigation start to the first response "
                  "byte (network process, TLS, server); navigation start to the load event.", "",
                  "| subject | to navigation start | + to first response byte | + to load event |",
                  "|---|---|---|---|"]
        for name, p in s["phases_ms"].items():
            lines.append(f"| {name} | " + " | ".join("n/a" if p[k] is None else f"{p[k]:.0f}" for k in
                                                       ("navigation_start_ms", "response_ms", "load_event_ms")) + " |")
        lines += ["", "First animation frame after the load event (median ms; under Xvfb the engine paints "
                  "late): " + ", ".join(f"{n} {v:.0f}" if v is not None else f"{n} n/a"
                                        for n, v in s["frame_after_load_ms"].items()), ""]
        lines += ["### Where the memory goes (median tree PSS per kind of process, MB)", "",
                  "| subject | process | count | tree PSS | anon | file | shmem | PSS |",
                  "|---|---|---|---|---|---|---|---|"]
        for name, summary in mem.items():
            for kind, e in sorted(summary["by_process"].items(), key=lambda kv: -kv[1]["tree_pss_kb"]):
                lines.append(f"| {name} | {kind} | {e['count']:.0f} | {e['tree_pss_kb'] / 1024:.1f} | "
                             f"{e['tree_anon_kb'] / 1024:.1f} | {e['tree_file_kb'] / 1024:.1f} | "
                             f"{e['tree_shmem_kb'] / 1024:.1f} | {e['pss_kb'] / 1024:.1f} |")
        lines += [""] + category_table(mem, s.get("same_mode_floor", "floor"))
        lines += ["", "GL libraries mapped (rendering mode): " + "; ".join(
            f"{n}: {', '.join(v['gl_libraries']) or 'none'}" for n, v in mem.items()), ""]

    if "throughput_summary" in results:
        t = results["throughput_summary"]
        r = t["median_per_s"]
        lines += ["## Bridge and content throughput", "",
                  "Round trips per second from a page with 16 calls in flight (2 s after a 0.5 s warm-up). "
                  "CPU us a call: the process tree's CPU time in the measured span over the calls made, which "
                  "the machine's other load hardly moves (lower is better; its ratio is the floor's over ours).",
                  "", "| case | per second | ratio | runs | CPU us a call | ratio |", "|---|---|---|---|---|---|"]
        labels = {"bridge_a": ("tidewell: refused invoke, transport A (ipc scheme)", "bridge_raw"),
                  "bridge_b": ("tidewell: refused invoke, transport B (message channel)", "bridge_raw"),
                  "bridge_raw": ("floor: raw ipc scheme round trip", "bridge_raw"),
                  "content": ("tidewell: appcontent:// request", "content_raw"),
                  "content_raw": ("floor: constant-answer scheme request", "content_raw")}
        for key, (label, base) in labels.items():
            c = t["median_cpu_us_per_call"]
            cost = "n/a" if c[key] is None else f"{c[key]:.0f}"
            cost_ratio = "n/a" if c[key] is None or c[base] is None else fmt_ratio(c[base] / c[key])
            lines.append(f"| {label} | {r[key]:.0f} | {fmt_ratio(r[key] / r[base])} | "
                         f"{', '.join(f'{v:.0f}' for v in t['runs_per_s'][key])} | {cost} | {cost_ratio} |")
        lines += ["", "Sample answers: " + "; ".join(f"{k}: `{json.dumps(v, ensure_ascii=False)}`"
                                                     for k, v in t["samples"].items()), ""]

    if "candidates_summary" in results:
        c = results["candidates_summary"]
        base = c["engine defaults"]["median_tree_pss_kb"]
        lines += ["## Engine settings that could lower the floor's memory", "",
                  "Each measured on the floor; none changes what a page can do or how it renders. Tree PSS, MB.",
                  "", "| setting | total | change | web content | network | UI | runs |", "|---|---|---|---|---|---|---|"]
        for label, summary in c.items():
            kinds = summary["by_process"]
            part = lambda k: f"{kinds[k]['tree_pss_kb'] / 1024:.1f}" if k in kinds else "-"
            lines.append(f"| {label} | {summary['median_tree_pss_kb'] / 1024:.1f} | "
                         f"{(summary['median_tree_pss_kb'] - base) / 1024:+.1f} | {part('web content')} | "
                         f"{part('network')} | {part('UI')} | "
                         f"{', '.join(f'{v / 1024:.1f}' for v in summary['runs_tree_pss_kb'])} |")
        lines.append("")

    if "micro" in results:
        lines += ["## Micro-benchmarks", "", "Google Benchmark, median CPU time per operation.", "",
                  "| benchmark | ns |", "|---|---|"]
        for name, v in results["micro"].items():
            lines.append(f"| {name} | {v['cpu_ns']:.1f} |")
        lines.append("")

    if "size" in results:
        lines += ["## Binary size", "", "| binary | unstripped | stripped |", "|---|---|---|"]
        for name, v in results["size"].items():
            lines.append(f"| {name} | {v['unstripped']} | {v['stripped']} ({v['stripped'] / 1024 / 1024:.2f} MB) |")
        lines.append("")
    lines += attacks.markdown(results.get("attacks"))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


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


def port_free(port):
    with socket.socket() as s:
        # As the server will: connections of an earlier run may still linger.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build")
    parser.add_argument("--out", required=True)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--only", default=",".join(PHASES), help="comma-separated phases: " + ", ".join(PHASES))
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--render", metavar="JSON", help="only write latest.md again from a latest.json")
    args = parser.parse_args()
    if args.render:
        with open(args.render, encoding="utf-8") as f:
            write_markdown(json.load(f), os.path.join(args.out, "latest.md"))
        return 0
    phases = [p for p in args.only.split(",") if p]
    for p in phases:
        if p not in PHASES:
            parser.error(f"unknown phase {p}")

    if not args.build:
        parser.error("--build is required")
    build = Build(args.build)
    machine = machine_facts()
    data = {}
    chromium = None if args.no_chromium else shutil.which("chromium")
    if "start" in phases and not chromium and not args.no_chromium:
        log("chromium not found: it is left out")

    needs_display = any(p in phases for p in ("start", "throughput", "candidates"))
    with contextlib.ExitStack() as cleanup:
        if needs_display:
            cleanup.enter_context(session_bus())
            if not os.environ.get("DISPLAY"):
                raise SystemExit("no DISPLAY: run through ./tidewell bench, or under xvfb-run")
            if not port_free(build.port):
                raise SystemExit(f"port {build.port} is in use; the site must be served there")
            site = Site(build.port, build.cert, build.key)
            cleanup.callback(site.close)
            shell = build.shell_facts()
            script_sizes, content_bytes = shell["scripts"], shell["opening_page_bytes"]
            data["floor_setup"] = {"script_sizes": script_sizes, "content_bytes": content_bytes}
            subjects, floor_command = make_subjects(build, script_sizes, content_bytes, chromium)
            if "start" in phases:
                log("start-up and memory")
                data["start"] = phase_start(site, subjects, args.reps)
            if "throughput" in phases:
                log("bridge and content throughput")
                data["throughput"] = phase_throughput(site, subjects, args.reps)
            if "candidates" in phases:
                log("memory settings on the floor")
                data["candidates"] = phase_candidates(site, floor_command, args.reps)
        if "micro" in phases:
            log("micro-benchmarks")
            data["micro"] = phase_micro(build, args.reps)
        if "size" in phases:
            data["size"] = phase_size(build)
    # After the other phases: it serves its own site on the same port.
    if "attacks" in phases:
        log("attack table")
        data["attacks"] = attacks.phase(build, log)
    machine["loadavg_end"] = os.getloadavg()

    results = build_results(args, build, machine, data)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "latest.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1, ensure_ascii=False)
    write_markdown(results, os.path.join(args.out, "latest.md"))
    for t in results["targets"]:
        log(f"{t['name']}: {t['figure']} (target {t['target']}): {'met' if t['met'] else 'NOT met'}")
    log(f"written {os.path.join(args.out, 'latest.md')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

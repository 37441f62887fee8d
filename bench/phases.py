"""What each phase measures. A phase takes the run's `Bench` and returns what
goes into the results under its name."""
import dataclasses
import json
import os
import shutil
import subprocess
import tempfile
from typing import Callable, Optional

from subjects import Build, Subject, log, run_once

SETTLE_SECONDS = 3.0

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


@dataclasses.dataclass(frozen=True)
class Phase:
    name: str  # in --only, and its data's key in the results
    title: Optional[str]  # logged when it starts
    display: bool  # needs the display, the site and the subjects
    run: Callable  # run(bench) -> its data
    # summarise(results, data) -> its targets; it may add summaries to the results
    summarise: Optional[Callable] = None
    section: Optional[Callable] = None  # section(results) -> its lines of latest.md, none without its figures


@dataclasses.dataclass
class Bench:
    """What the phases share. The site and the subjects exist only when a
    phase that needs the display runs."""
    build: Build
    reps: int
    site: object = None
    subjects: Optional[dict] = None
    # extra floor options -> the floor's command (home dir, window size) -> argv
    floor_command: Optional[Callable] = None


def rotate(items, shift):
    shift %= len(items)
    return items[shift:] + items[:shift]


def phase_start(bench):
    """Start-up time and memory, alternating subjects; one discarded warm-up each."""
    site, subjects, reps = bench.site, bench.subjects, bench.reps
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


THROUGHPUT_CASES = [
    # (key, subject, page)
    ("bridge_a", "tidewell", "bridge.html"),
    ("bridge_raw", "floor", "bridge.html"),
    ("bridge_b", "tidewell", "bridge_csp.html"),
    ("content", "tidewell", "content.html"),
    ("content_raw", "floor", "content.html"),
]


def phase_throughput(bench):
    site, subjects, reps = bench.site, bench.subjects, bench.reps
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


def phase_candidates(bench):
    site, reps = bench.site, bench.reps
    subjects = [(label, Subject("floor", bench.floor_command(extra), env=env))
                for label, extra, env in CANDIDATES]
    runs = {label: [] for label, _, _ in CANDIDATES}
    for rep in range(reps):
        for label, subject in rotate(subjects, rep):
            result = run_once(site, subject, "start.html", "load", settle=SETTLE_SECONDS)
            runs[label].append(result)
            log(f"candidate {rep + 1}/{reps} {label}: {result['tree_pss_kb'] / 1024:.1f} MB tree PSS")
    return runs


def phase_micro(bench):
    reps = bench.reps
    out = subprocess.run([bench.build.micro, "--benchmark_format=json", f"--benchmark_repetitions={reps}",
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


def phase_size(bench):
    build = bench.build
    sizes = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, path in (("tidewell", build.program), ("floor", build.floor)):
            copy = os.path.join(tmp, name)
            shutil.copyfile(path, copy)
            subprocess.run(["strip", "--strip-all", copy], check=True)
            sizes[name] = {"unstripped": os.path.getsize(path), "stripped": os.path.getsize(copy)}
    return sizes


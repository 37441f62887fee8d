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
import contextlib
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools", "python"))

import attacks  # noqa: E402
import report  # noqa: E402
from loopback import Site, port_free  # noqa: E402
from phases import (Bench, Phase, phase_candidates, phase_micro, phase_size, phase_start,  # noqa: E402
                    phase_throughput)
from subjects import Build, log, make_subjects, session_bus  # noqa: E402


def phase_attacks(bench):
    # It serves its own site on the port of the shared one.
    if bench.site:
        bench.site.close()
        bench.site = None
    return attacks.phase(bench.build, log)


# Run in this order, each when --only names it. A phase's data lands in the
# results under its name; its summary adds targets and its section the part
# of latest.md about it.
PHASES = [
    Phase("start", "start-up and memory", True, phase_start, report.summarise_start, report.start_section),
    Phase("throughput", "bridge and content throughput", True, phase_throughput, report.summarise_throughput,
          report.throughput_section),
    Phase("candidates", "memory settings on the floor", True, phase_candidates, report.summarise_candidates,
          report.candidates_section),
    Phase("micro", "micro-benchmarks", False, phase_micro, report.summarise_micro, report.micro_section),
    Phase("size", None, False, phase_size, report.summarise_size, report.size_section),
    Phase("attacks", "attack table", False, phase_attacks, attacks.summarise, attacks.section),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build")
    parser.add_argument("--out", required=True)
    parser.add_argument("--reps", type=int, default=5)
    names = [phase.name for phase in PHASES]
    parser.add_argument("--only", default=",".join(names), help="comma-separated phases: " + ", ".join(names))
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--render", metavar="JSON", help="only write latest.md again from a latest.json")
    args = parser.parse_args()
    if args.render:
        with open(args.render, encoding="utf-8") as f:
            report.write_markdown(json.load(f), os.path.join(args.out, "latest.md"), PHASES)
        return 0
    chosen = [p for p in args.only.split(",") if p]
    for p in chosen:
        if p not in names:
            parser.error(f"unknown phase {p}")
    phases = [phase for phase in PHASES if phase.name in chosen]

    if not args.build:
        parser.error("--build is required")
    build = Build(args.build)
    machine = report.machine_facts()
    data = {}
    chromium = None if args.no_chromium else shutil.which("chromium")
    if "start" in chosen and not chromium and not args.no_chromium:
        log("chromium not found: it is left out")

    bench = Bench(build, args.reps)
    with contextlib.ExitStack() as cleanup:
        if any(phase.display for phase in phases):
            cleanup.enter_context(session_bus())
            if not os.environ.get("DISPLAY"):
                raise SystemExit("no DISPLAY: run through ./tidewell bench, or under xvfb-run")
            if not port_free(build.port):
                raise SystemExit(f"port {build.port} is in use; the site must be served there")
            bench.site = Site(build.port, build.cert, build.key)
            cleanup.callback(lambda: bench.site and bench.site.close())
            shell = build.shell_facts()
            script_sizes, content_bytes = shell["scripts"], shell["opening_page_bytes"]
            data["floor_setup"] = {"script_sizes": script_sizes, "content_bytes": content_bytes}
            bench.subjects, bench.floor_command = make_subjects(build, script_sizes, content_bytes, chromium)
        for phase in phases:
            if phase.title:
                log(phase.title)
            data[phase.name] = phase.run(bench)
    machine["loadavg_end"] = os.getloadavg()

    results = report.build_results(args, build, machine, data, PHASES)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "latest.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1, ensure_ascii=False)
    report.write_markdown(results, os.path.join(args.out, "latest.md"), PHASES)
    for t in results["targets"]:
        log(f"{t['name']}: {t['figure']} (target {t['target']}): {'met' if t['met'] else 'NOT met'}")
    log(f"written {os.path.join(args.out, 'latest.md')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

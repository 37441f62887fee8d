"""The results and latest.md: summaries, targets and the tables for people."""
import collections
import contextlib
import datetime
import json
import os
import platform
import re
import statistics
import subprocess

from memory import PAGE_FRAMES_VISIBLE
from phases import SETTLE_SECONDS
from subjects import DIRECT_FLOOR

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


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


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


def build_results(args, build, facts, data, phases):
    """The results: the run's facts, each phase's data, its summaries and the targets."""
    results = {"machine": facts, "build": {"dir": build.dir, "type": build.build_type, "compiler": build.compiler,
                                           "url": build.url}, "repetitions": args.reps,
               "tree_pss": PAGE_FRAMES_VISIBLE}
    results.update(data)
    targets = []
    for phase in phases:
        if phase.summarise and data.get(phase.name):
            targets += phase.summarise(results, data[phase.name])
    results["targets"] = targets
    return results


def summarise_start(results, start):
    targets = []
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
    return targets


def summarise_throughput(results, throughput):
    targets = []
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
    return targets


def summarise_micro(_results, micro):
    if "access_decision_remote" not in micro:
        return []
    ns = micro["access_decision_remote"]["cpu_ns"]
    return [{"name": "access decision", "figure": f"{ns:.0f} ns",
             "target": f"well under 1 us (<= {TARGETS['access_ns']:.0f} ns)", "met": ns <= TARGETS["access_ns"]}]


def summarise_size(_results, size):
    stripped = size["tidewell"]["stripped"]
    return [{"name": "stripped binary", "figure": f"{stripped / 1024 / 1024:.2f} MB ({stripped} bytes)",
             "target": "< 2 MB", "met": stripped < TARGETS["stripped_bytes"]}]


def summarise_candidates(results, candidates):
    results["candidates_summary"] = {label: summarise_memory(runs) for label, runs in candidates.items()}
    return []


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


def write_markdown(results, path, phases):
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
    for phase in phases:
        if phase.section:
            lines += phase.section(results)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def start_section(results):
    if "startup_summary" not in results:
        return []
    lines = []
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
    return lines


def throughput_section(results):
    if "throughput_summary" not in results:
        return []
    t = results["throughput_summary"]
    r = t["median_per_s"]
    lines = ["## Bridge and content throughput", "",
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
    return lines


def candidates_section(results):
    if "candidates_summary" not in results:
        return []
    c = results["candidates_summary"]
    base = c["engine defaults"]["median_tree_pss_kb"]
    lines = ["## Engine settings that could lower the floor's memory", "",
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
    return lines


def micro_section(results):
    if "micro" not in results:
        return []
    lines = ["## Micro-benchmarks", "", "Google Benchmark, median CPU time per operation.", "",
             "| benchmark | ns |", "|---|---|"]
    for name, v in results["micro"].items():
        lines.append(f"| {name} | {v['cpu_ns']:.1f} |")
    lines.append("")
    return lines


def size_section(results):
    if "size" not in results:
        return []
    lines = ["## Binary size", "", "| binary | unstripped | stripped |", "|---|---|---|"]
    for name, v in results["size"].items():
        lines.append(f"| {name} | {v['unstripped']} | {v['stripped']} ({v['stripped'] / 1024 / 1024:.2f} MB) |")
    lines.append("")
    return lines


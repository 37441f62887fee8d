"""What the tests and the benchmarks read about processes from /proc: the
process tree, sizes, CPU time, the engine's web processes and whether they
composite."""
import os
import re
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# The engine's web content process by its command name, which the kernel cuts to 15 bytes.
WEB_PROCESS = "WebKitWebProces"


def read_stat(pid):
    """(comm, fields) of /proc/<pid>/stat, fields[0] being the state; None once the process is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            stat = f.read()
    except OSError:
        return None
    # "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def proc_table():
    """pid -> (ppid, session id, comm, state, start time) for every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read_stat(entry)
        if stat is None:
            continue
        comm, fields = stat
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


def tree_cpu_seconds(root):
    """User and system CPU time used so far by the live processes of the tree."""
    total = 0
    for pid in process_tree(root):
        stat = read_stat(pid)
        if stat is not None:
            total += int(stat[1][11]) + int(stat[1][12])
    return total / CLOCK_TICKS


def read_cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def _status_kib(pid, field):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for process {pid}")


def resident_kib(pid):
    """The process's resident set size (VmRSS) in KiB."""
    return _status_kib(pid, "VmRSS")


def peak_resident_kib(pid):
    """The highest resident set size (VmHWM) the process has had, in KiB."""
    return _status_kib(pid, "VmHWM")


def settled_resident_kib(pid, tolerance_kib):
    """The resident size once it changes by less than `tolerance_kib` in half a second (at most ten seconds)."""
    previous = resident_kib(pid)
    for _ in range(20):
        time.sleep(0.5)
        current = resident_kib(pid)
        if abs(current - previous) < tolerance_kib:
            break
        previous = current
    return current


def smaps_rollup(pid):
    """The kB figures of /proc/<pid>/smaps_rollup (Rss, Pss, Pss_Anon, ...); None once the process is gone."""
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


def is_web_process(comm):
    return comm == WEB_PROCESS


def web_processes(root):
    """Pids of the engine's web content processes in the tree of `root`."""
    return sorted(pid for pid, comm in process_tree(root).items() if is_web_process(comm))


def thread_names(pid):
    names = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return names
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/comm", encoding="utf-8", errors="replace") as f:
                names.append(f.read().strip())
        except OSError:
            pass  # a thread that ended meanwhile
    return names


def compositor_threads(pid):
    """Threads of a web process that composite layers: the engine starts them
    only when it composites."""
    return [name for name in thread_names(pid) if "Compositor" in name]


def composites(root):
    """Whether a web process in the tree of `root` composites its layers."""
    return any(compositor_threads(pid) for pid in web_processes(root))


def is_sanitized(binary):
    """Whether `binary` was built with AddressSanitizer."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()

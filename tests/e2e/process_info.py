"""What the tests read about the program's processes from /proc."""
import os
import time


def resident_kib(pid):
    """The process's resident set size (VmRSS) in KiB."""
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmRSS for process {pid}")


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


def peak_resident_kib(pid):
    """The highest resident set size (VmHWM) the process has had, in KiB."""
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmHWM for process {pid}")


def children(pid, name=None):
    """Pids of the direct children of `pid`, optionally only those whose command is `name`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == pid and (name is None or comm == name[:15]):
            found.append(int(entry))
    return found


def is_sanitized(binary):
    """Whether `binary` was built with AddressSanitizer."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()

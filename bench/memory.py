"""Where a subject's memory goes: tree PSS (pages shared only among the tree's
own processes), split by process kind and by what the mapped pages hold."""
import array
import collections
import os
import re

from process_info import is_web_process, process_tree, read_cmdline, smaps_rollup


def process_kind(pid, comm, root):
    """UI / web content / network / GPU / other, for both engines."""
    if pid == root:
        return "UI"
    if is_web_process(comm):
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


"""The page gets the input a browser would give it.

One table of scenarios, each driven by real X input (XTest through xdotool, and
another X client for drags from outside), runs in the program and in the bare
engine host (the benchmarks' floor) on the same page. The page logs every input
event it sees; the two logs must be equal, except for the rows whose difference
is intended (file drops, the mouse's back and forward buttons), which check the
program's own behaviour instead. A new scenario is one row."""
import contextlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Callable, Optional

import pytest

from Xlib import X

from harness import HERE, ORIGIN, Program, Site, env_path
from input_method import InputMethod
from xinput import click, keys, mouse_drag, type_text, xdotool

SITE = os.path.join(HERE, "sites", "input")
# A program built with the sanitizers answers input more slowly: each row waits longer for the last events.
SETTLE_SCALE = 2.5 if "ASAN_OPTIONS" in os.environ else 1.0
# Rows typed through an input method run on plain builds only: the input method's own toolkit module leaks at
# exit in frames the sanitizer cannot name (so no suppression can single it out), and it answers a slowed-down
# program in an order of its own. The guard's logic is unit-tested under the sanitizers (CommitBeforeClick).
NO_INPUT_METHOD = "ASAN_OPTIONS" in os.environ
NO_INPUT_METHOD_REASON = "input-method rows run on plain builds only"
CONTENT_HEIGHT = 820

# Page coordinates of what the rows touch (see sites/input/index.html).
NAME, CODE, NOTES = (140, 95), (420, 95), (700, 110)
PARAGRAPH = (120, 170)
AO1, AO2, AO3 = (100, 260), (100, 304), (100, 348)
ZONE = (430, 320)
FRAME_FIELD = (700, 275)
TOP = (600, 30)


@dataclass
class Row:
    name: str
    act: Callable
    focus: str = "body"  # element id the page focuses before the row, or "body"
    frame_focus: Optional[str] = None
    # Checks what one host's page saw: (log, end state) -> None.
    check: Optional[Callable] = None
    # An intended difference: (program's (log, end), floor's (log, end)) -> None;
    # the logs are then not compared.
    differs: Optional[Callable] = None
    settle: float = 0.8
    # Which records the two hosts must agree on. Where the pointer drags, which
    # elements it is seen passing over follows the timing of its moves, so
    # those rows compare the rest.
    compared: Callable = lambda log: log
    # Times the row runs, each on a fresh page: a race shows only in many tries.
    tries: int = 1
    # Whether the row also runs in the program's other rendering mode.
    both_modes: bool = False


class Screen:
    """Root coordinates of points on the page of one host's window."""

    def __init__(self, program, window):
        x, y, _width, height = program.geometry(window)
        self.left, self.top = x, y + height - CONTENT_HEIGHT
        self.window = window

    def at(self, point):
        return self.left + point[0], self.top + point[1]


def types(log, *wanted):
    return [e for e in log if e["type"] in wanted]


def keydowns(log, key=None):
    return [e for e in log if e["type"] == "keydown" and (key is None or e["key"] == key)]


# -- checks that hold in both hosts: each row tests something even where the two agree


def one_event_per_press(*pressed):
    def check(log, end):
        assert [e["key"] for e in keydowns(log)] == list(pressed)
        assert [e["key"] for e in types(log, "keyup")] == list(pressed)
        assert all(not e["repeat"] for e in keydowns(log))
    return check


def field_holds(element, text):
    def check(log, end):
        assert end[element] == text, end
    return check


def all_of(*checks):
    def check(log, end):
        for c in checks:
            c(log, end)
    return check


def check_keys_then_field(log, end):
    one_event_per_press("x", "n", "a", "b", "c")(log, end)
    assert end["name"] == "abc"


def check_sequence_shortcut(log, end):
    assert end["state"]["shortcuts"] == ["go-inbox"]


def check_escape(log, end):
    one_event_per_press("Escape")(log, end)
    assert end["state"]["escapes"] == 1


def check_tab(log, end):
    assert [e["target"] for e in types(log, "focusin")] == ["code", "notes", "code"]
    assert end["active"] == "code"


def check_clicks(log, end):
    assert [e["detail"] for e in types(log, "mousedown")] == [1, 2, 3]
    assert [e["detail"] for e in types(log, "click")] == [1, 2, 3]
    assert len(types(log, "dblclick")) == 1


def check_wheel(log, end):
    assert [e["target"] for e in types(log, "wheel")] == ["zone"] * 3


def check_frame_keys(log, end):
    assert [e["key"] for e in keydowns(log) if e["target"] == "frame:field"] == ["a", "o", "Escape"]


def without_passing_over(log):
    return [e for e in log if e["type"] not in ("dragenter", "dragleave", "dragover")]


def check_reorder(log, end):
    assert len(types(log, "drop")) == 1
    assert end["order"] == ["ao2", "ao3", "ao1"]


def check_drop_in_zone(text):
    def check(log, end):
        assert [d["text"] for d in end["state"]["dropped"]] == [text]
        assert [e["defaultPrevented"] for e in types(log, "drop")] == [True]
        assert types(log, "dragover")[-1]["target"] == "zone"
    return check


def check_link_drop(log, end):
    assert [d["uri"].strip() for d in end["state"]["dropped"]] == ["https://tidewell.example/ao/7"]


def check_saved(log, end):
    assert end["state"]["saved"] == 1
    assert [e["defaultPrevented"] for e in keydowns(log, "s")] == [True]


# -- rows whose difference is intended


def files_reach_the_shell_only(program, floor):
    (log, end), (floor_log, floor_end) = program, floor
    assert types(log, "dragenter", "dragover", "drop", "dragleave") == [], "the page saw the file drag"
    assert end["state"]["dropped"] == []
    # The bare engine gives the page the drag and its drop: the difference is the shell's.
    assert [(e["target"], "text/uri-list" in e["types"]) for e in types(floor_log, "drop")] == [("zone", True)]


def back_button(clicks):
    def differs(program, floor):
        log, _end = program
        downs = [e for e in types(log, "mousedown", "mouseup") if e["button"] == 3]
        assert [(e["type"], e["detail"]) for e in downs] == [
            (kind, n) for n in range(1, clicks + 1) for kind in ("mousedown", "mouseup")]
        assert all(e["target"] == "paragraph" for e in downs)
    return differs


def drag_from_program(kind, *values):
    """A user drags text, a link or files out of another desktop program's window with the mouse."""
    def act(screen):
        folder = tempfile.mkdtemp(prefix="tw-ao tôm-")
        offered = (kind, *values)
        if kind == "files":  # files that exist, as a file manager offers them
            paths = [os.path.join(folder, name) for name in values]
            for path in paths:
                pathlib.Path(path).write_text("ao,kg\n7,12\n", encoding="utf-8")
            offered = ("uris", *[pathlib.PurePosixPath(path).as_uri() for path in paths])
        source = subprocess.Popen([sys.executable, os.path.join(HERE, "drag_source.py"), *offered],
                                  stdout=subprocess.PIPE, text=True)
        try:
            assert source.stdout.readline().strip() == "ready"
            time.sleep(0.3)
            # In from the left, level with the drop zone: the page sees the same path in every host.
            x, y = screen.at(ZONE)
            mouse_drag((120, 60), (max(screen.left - 20, 0), y), (x, y))
            time.sleep(0.3)
        finally:
            source.kill()
            source.wait()
            shutil.rmtree(folder, ignore_errors=True)
    return act


ROWS = [
    Row("printable key on the body", lambda s: keys("x"), check=one_event_per_press("x")),
    Row("Escape on the body", lambda s: keys("Escape"), check=check_escape),
    Row("navigation keys on the body", lambda s: keys("Left", "Down", "Home", "End"),
        check=one_event_per_press("ArrowLeft", "ArrowDown", "Home", "End")),
    Row("function keys on the body", lambda s: keys("F2", "F7"), check=one_event_per_press("F2", "F7")),
    Row("modifier keys alone", lambda s: keys("shift", "ctrl", "alt"),
        check=one_event_per_press("Shift", "Control", "Alt")),
    Row("a key sequence shortcut", lambda s: keys("g", "i"), check=check_sequence_shortcut),
    Row("keys on the body, then typing in a field",
        lambda s: (keys("x", "n"), click(*s.at(NAME)), type_text("abc")), check=check_keys_then_field),
    Row("typing in a field", lambda s: type_text("abc"), focus="name", check=field_holds("name", "abc")),
    Row("typing Vietnamese", lambda s: type_text("ao tôm số 7"), focus="notes",
        check=field_holds("notes", "ao tôm số 7")),
    Row("printable key in a field", lambda s: keys("x"), focus="code",
        check=all_of(one_event_per_press("x"), field_holds("code", "x"))),
    Row("Tab and Shift+Tab", lambda s: keys("Tab", "Tab", "shift+Tab"), focus="name", check=check_tab),
    Row("editing shortcuts in a field",
        lambda s: (type_text("ao 7"), keys("ctrl+a", "ctrl+x", "Tab", "ctrl+v")), focus="name",
        check=all_of(field_holds("name", ""), field_holds("code", "ao 7"))),
    Row("a shortcut the page cancels", lambda s: keys("ctrl+s"), check=check_saved),
    Row("single, double and triple click", lambda s: click(*s.at(PARAGRAPH), repeat=3), check=check_clicks),
    # Upwards at the top of the page: nothing scrolls, so the target stays put.
    Row("wheel", lambda s: click(*s.at(ZONE), button=4, repeat=3), check=check_wheel),
    Row("drag and drop inside the page", lambda s: mouse_drag(s.at(AO1), s.at(ZONE)),
        check=check_drop_in_zone("ao1"), compared=without_passing_over),
    Row("drag to reorder a list", lambda s: mouse_drag(s.at(AO1), s.at((AO3[0], AO3[1] + 8))),
        check=check_reorder, compared=without_passing_over),
    Row("text dragged in from another program", drag_from_program("text", "ao tôm"),
        check=check_drop_in_zone("ao tôm"), compared=without_passing_over),
    Row("a link dragged in from another program", drag_from_program("uris", "https://tidewell.example/ao/7"),
        check=check_link_drop, compared=without_passing_over),
    Row("typing in a cross-origin frame", lambda s: (click(*s.at(FRAME_FIELD)), type_text("ao"), keys("Escape")),
        check=check_frame_keys),
    Row("files dragged in from a file manager", drag_from_program("files", "nhật ký.csv"),
        differs=files_reach_the_shell_only),
    Row("the back button", lambda s: click(*s.at(PARAGRAPH), button=8), differs=back_button(1)),
    Row("the back button, double-clicked", lambda s: click(*s.at(PARAGRAPH), button=8, repeat=2),
        differs=back_button(2)),
]


class InputSite(Site):
    """The input page's site in a scratch copy, whose scenario.json says which row runs."""

    def __init__(self):
        self.copy = tempfile.mkdtemp(prefix="tw-input-")
        shutil.copytree(SITE, self.copy, dirs_exist_ok=True)
        self.set_row(None)
        self.timings = {}
        super().__init__(root=self.copy)

    def set_row(self, name, focus="body", frame_focus=None, **wishes):
        path = os.path.join(self.copy, "scenario.json")
        with open(path + ".new", "w", encoding="utf-8") as f:
            json.dump({"row": name, "focus": focus, "frameFocus": frame_focus, **wishes}, f)
        os.replace(path + ".new", path)

    def start_row(self, program, window, name, **wishes):
        """Gives the window the focus and has the page ready `name`; returns where the page is."""
        program.display.set_input_focus(window, X.RevertToParent, X.CurrentTime)
        program.display.sync()
        self.set_row(name, **wishes)
        self.wait_report(lambda r: r.get("event") == "ready" and r["row"] == name, what=f"row {name}")
        return Screen(program, window)

    def close(self):
        super().close()
        shutil.rmtree(self.copy, ignore_errors=True)


def try_name(row, attempt):
    return row.name if row.tries == 1 else f"{row.name} #{attempt + 1}"


def run_rows(program, site, rows):
    """Runs the rows in one host; the page reports each row's log as the next starts."""
    window = program.wait_window()
    screen = Screen(program, window)
    site.wait_report(lambda r: r.get("event") == "ready" and r["row"] is None, timeout=60, what="the input page")
    for row, attempt in [(row, attempt) for row in rows for attempt in range(row.tries)] + [(None, 0)]:
        name = try_name(row, attempt) if row else "(end)"
        xdotool("mousemove", *screen.at(TOP))
        # Keys go to the window that has the focus, as the window manager would give it.
        site.start_row(program, window, name, focus=row.focus if row else "body",
                       frame_focus=row.frame_focus if row else None)
        if row:
            started = time.monotonic()
            row.act(screen)
            time.sleep(row.settle * SETTLE_SCALE)
            site.timings[name] = round(time.monotonic() - started, 2)


def floor_host(scratch, *args):
    cert = os.path.join(env_path("TIDEWELL_CERT_DIR"), "cert.pem")
    return dict(binary=env_path("TIDEWELL_FLOOR_BIN"),
                args=[f"--url={ORIGIN}/?host=floor", f"--cert={cert}", f"--data-dir={scratch}", *args])


def run_table(table, hosts, env=None, dump_suffix=""):
    """Runs the rows of `table` in every host (name -> (Program options, whether it runs
    only the rows of both rendering modes)); returns each host's reports by row, and
    the errors that stopped a host."""
    only = os.environ.get("TIDEWELL_INPUT_ROWS")  # a subset while working on a row: "name|name"
    rows = [row for row in table if not only or row.name in only.split("|")]
    results, errors, timings = {}, {}, {}
    for host, (options, modes_only) in hosts.items():
        host_rows = [row for row in rows if row.both_modes or not modes_only]
        if not host_rows:
            continue
        options = dict(options, env={**(env or {}), **options.get("env", {})})
        with InputSite() as site, Program(**options) as program:
            # A host that stops answering fails its remaining rows, not the whole table again.
            try:
                run_rows(program, site, host_rows)
            except Exception as error:  # noqa: BLE001 - reported with each row below
                errors[host] = f"{type(error).__name__}: {error}"[:2000]
            results[host] = {r["row"]: (r["log"], r["end"]) for r in site.reports() if r.get("event") == "row"}
            timings[host] = site.timings
            program.kill()
    if os.environ.get("TIDEWELL_INPUT_DUMP"):  # every log, for reading by hand
        with open(os.environ["TIDEWELL_INPUT_DUMP"] + dump_suffix, "w", encoding="utf-8") as f:
            json.dump({"results": results, "errors": errors, "seconds": timings}, f, ensure_ascii=False, indent=1)
    return results, errors


@pytest.fixture(scope="module")
def logs():
    scratch = tempfile.mkdtemp(prefix="tw-floor-")
    try:
        return run_table(ROWS, {"program": ({}, False), "floor": (floor_host(scratch), False)})
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def normalised(log):
    """The log as compared: the frame's records after the page's (they arrive by
    message, later), and runs of repeated dragover records as one (their number
    follows the pointer's timing, not the host)."""
    page = [e for e in log if not e["target"].startswith("frame:")]
    frame = [e for e in log if e["target"].startswith("frame:")]
    out = []
    for entry in page + frame:
        if entry["type"] == "dragover" and out and out[-1] == entry:
            continue
        out.append(entry)
    return out


@pytest.mark.parametrize("row", ROWS, ids=[row.name for row in ROWS])
def test_page_sees_what_a_browser_gives_it(logs, row):
    compare_row(logs, row)


def compare_row(logs, row):
    results, errors = logs
    program, floor = results.get("program", {}).get(row.name), results.get("floor", {}).get(row.name)
    if os.environ.get("TIDEWELL_INPUT_ROWS") and program is None and floor is None and not errors:
        pytest.skip("not among the rows asked for")
    assert program is not None and floor is not None, f"the row did not run in both hosts: {errors}"
    if row.differs:
        row.differs(program, floor)
        return
    for host, (log, end) in (("program", program), ("floor", floor)):
        if row.check:
            try:
                row.check(log, end)
            except AssertionError as error:
                raise AssertionError(f"in the {host}: {error}\nlog: {log}") from None
    assert normalised(row.compared(program[0])) == normalised(row.compared(floor[0]))
    assert program[1] == floor[1]


# -- typing through an input method: the same table, with ibus and its Unikey engine (Telex) in the
# session of both hosts

# A word of the Telex input method, typed and still being composed until a
# space, Enter, Tab, a Control key or a click ends it.
TELEX_WORD, WORD = "nuooi", "nuôi"


def check_enter_commits(log, end):
    assert end["name"] == WORD and end["active"] == "name"
    assert [e["key"] for e in keydowns(log)][-1] == "Enter"


def check_tab_commits(log, end):
    assert end["name"] == WORD and end["active"] == "code"


def check_saved_mid_word(log, end):
    check_saved(log, end)
    assert end["name"] == WORD


def check_composition(log, end):
    composed = types(log, "compositionstart", "compositionend")
    assert [e["type"] for e in composed] == ["compositionstart", "compositionend"] * 2, composed
    assert [e["data"] for e in types(log, "compositionend")] == ["ao ", f"{WORD} "]


def by_stream(log):
    """The keydowns, the keyups and the rest, each in its order. The input method answers
    each key in its own time, so which of a key's release and the next key's composition
    the page sees first follows that timing, not the host."""
    return ([e for e in log if e["type"] == "keydown"] + [e for e in log if e["type"] == "keyup"]
            + [e for e in log if e["type"] not in ("keydown", "keyup")])


IME_ROWS = [
    Row("a Telex word with a circumflex", lambda s: type_text(f"ao {TELEX_WORD} "), focus="notes",
        compared=by_stream, check=all_of(field_holds("notes", f"ao {WORD} "), check_composition)),
    Row("Telex words with tone marks", lambda s: type_text("Quarn lys "), focus="notes",
        compared=by_stream, check=field_holds("notes", "Quản lý ")),
    Row("a Telex word with đ, ư, ơ and a tone mark", lambda s: type_text("dduwowngf "), focus="notes",
        compared=by_stream, check=field_holds("notes", "đường ")),
    Row("Telex words without marks", lambda s: type_text("ao so bay "), focus="notes",
        compared=by_stream, check=field_holds("notes", "ao so bay ")),
    Row("Backspace inside a composition", lambda s: (type_text("tooms"), keys("BackSpace"), type_text(" ")),
        focus="notes", compared=by_stream, check=field_holds("notes", "tố ")),
    Row("Enter ends a composition", lambda s: (type_text(TELEX_WORD), keys("Return")), focus="name",
        compared=by_stream, check=check_enter_commits),
    Row("Tab ends a composition", lambda s: (type_text(TELEX_WORD), keys("Tab")), focus="name",
        compared=by_stream, check=check_tab_commits),
    Row("a shortcut the page cancels, mid-word", lambda s: (type_text(TELEX_WORD), keys("ctrl+s")), focus="name",
        compared=by_stream, check=check_saved_mid_word),
]


def click_away(target):
    """A user types a word and, before the space, clicks somewhere else."""
    def act(screen):
        click(*screen.at(NAME))
        type_text(TELEX_WORD)
        click(*screen.at(target))
    return act


CLICK_AWAY = [
    # The page focuses the field too: a window's very first click can reach the page after the keys typed.
    Row("a click into another field mid-word", click_away(CODE), focus="name", settle=0.5, tries=30,
        both_modes=True),
    Row("a click into the page body mid-word", click_away(PARAGRAPH), focus="name", settle=0.5, tries=15,
        both_modes=True),
]


@pytest.fixture(scope="module")
def ime_logs():
    if NO_INPUT_METHOD:
        pytest.skip(NO_INPUT_METHOD_REASON)
    scratch = tempfile.mkdtemp(prefix="tw-floor-")
    hosts = {
        "program": ({}, False),
        "floor": (floor_host(scratch), False),
        # The program's other rendering mode runs the rows that depend on it.
        "program, compositing": ({"env": {"WEBKIT_FORCE_COMPOSITING_MODE": "1"}}, True),
    }
    if os.environ.get("TIDEWELL_INPUT_FLOOR_MODES"):  # figures of the bare engine in both modes too
        hosts["floor, no compositing"] = (floor_host(scratch, "--compositing=off"), True)
    try:
        with InputMethod() as input_method:
            return run_table(IME_ROWS + CLICK_AWAY, hosts, env=input_method.client_env(),
                             dump_suffix=".ime")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


@pytest.mark.parametrize("row", IME_ROWS, ids=[row.name for row in IME_ROWS])
def test_typing_through_an_input_method(ime_logs, row):
    compare_row(ime_logs, row)


@pytest.mark.parametrize("row", CLICK_AWAY, ids=[row.name for row in CLICK_AWAY])
def test_a_click_mid_word_leaves_the_word_where_it_was_typed(ime_logs, row):
    """The intended difference: the bare engine commits the word after the focus
    has moved, so it lands in the field clicked or nowhere (most tries here, in
    both of its rendering modes)."""
    results, errors = ime_logs
    if os.environ.get("TIDEWELL_INPUT_ROWS") and row.name not in os.environ["TIDEWELL_INPUT_ROWS"].split("|"):
        pytest.skip("not among the rows asked for")
    kept = {}
    for host, by_row in results.items():
        ends = [by_row.get(try_name(row, attempt), (None, None))[1] for attempt in range(row.tries)]
        assert None not in ends, f"{host}: not every try ran: {errors}"
        kept[host] = [(end["name"], end["code"]) == (WORD, "") for end in ends]
    assert {"program", "program, compositing", "floor"} <= set(kept), errors
    moved = {host: f"{tries.count(False)} of {len(tries)}" for host, tries in kept.items()}
    # Where the bare engine keeps every word, the row no longer shows what it is about.
    assert not all(kept["floor"]), f"words moved or lost: {moved}"
    assert all(kept["program"]) and all(kept["program, compositing"]), f"words moved or lost: {moved}"

# -- what only the program does: the menu's shortcuts, leaving a page that asks


def ctrl_keys(site, key):
    return [r for r in site.reports() if r.get("event") == "ctrl-key" and r["key"] == key]


@pytest.fixture
def input_program(request):
    """The program on the input page; with the parameter "composing", typing through an input method."""
    composing = getattr(request, "param", None) == "composing"
    if composing and NO_INPUT_METHOD:
        pytest.skip(NO_INPUT_METHOD_REASON)
    with contextlib.ExitStack() as stack:
        env = stack.enter_context(InputMethod()).client_env() if composing else {}
        site = stack.enter_context(InputSite())
        program = stack.enter_context(Program(env=env))
        window = program.wait_window()
        site.wait_report(lambda r: r.get("event") == "ready" and r["row"] is None, timeout=60, what="the input page")
        yield site, program, window, composing


def start_shortcut_row(site, program, window, name, composing, focus="body", **wishes):
    """Readies the row; with a composition open in the name field when `composing`."""
    site.start_row(program, window, name, focus="name" if composing else focus, **wishes)
    if composing:
        type_text(TELEX_WORD)


def row_end(site, name):
    return site.wait_report(lambda r: r.get("event") == "row" and r["row"] == name, what=f"the end of {name}")["end"]


@pytest.mark.parametrize("input_program", ["keys", "composing"], indirect=True)
def test_menu_shortcuts_act_once_after_the_page(input_program):
    site, program, window, composing = input_program
    # The page cancels Ctrl+W: the window stays.
    start_shortcut_row(site, program, window, "cancelled close", composing, cancel=["w"])
    keys("ctrl+w")
    site.wait_report(lambda r: r.get("event") == "ctrl-key" and r["key"] == "w", what="the page's Ctrl+W")
    time.sleep(1)
    assert program.process.poll() is None and program.windows() == [window]
    assert [r["defaultPrevented"] for r in ctrl_keys(site, "w")] == [True]

    # The page leaves Ctrl+W alone: the menu closes the window (the page's own
    # record of the key may not get out before the program ends).
    start_shortcut_row(site, program, window, "close", composing)
    if composing:  # the word of the cancelled close was kept
        assert row_end(site, "cancelled close")["name"] == WORD
    keys("ctrl+w")
    assert program.wait_exit(timeout=20) == 0
    assert program.stderr() == ""


@pytest.mark.parametrize("input_program", ["keys", "composing"], indirect=True)
def test_quit_shortcut(input_program):
    site, program, window, composing = input_program
    start_shortcut_row(site, program, window, "quit", composing, focus="name")
    keys("ctrl+q")
    assert program.wait_exit(timeout=20) == 0


def test_a_page_that_asks_before_it_is_left_is_left(input_program):
    site, program, window, _composing = input_program
    screen = site.start_row(program, window, "leave", askBeforeLeaving=True)
    # A click first: the engine asks only pages the user has touched.
    click(*screen.at(PARAGRAPH))
    click(*screen.at((230, 450)))  # the link to another page
    site.wait_report(lambda r: r.get("event") == "beforeunload", what="the page's beforeunload")
    site.wait_report(lambda r: r.get("event") == "other", what="the next page")
    assert program.windows() == [window], "no panel, no other window"
    program.request_close(window)
    assert program.wait_exit() == 0


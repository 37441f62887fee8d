"""Without a GPU the program draws pages without accelerated compositing (the
engine's hardware acceleration policy "never"). These tests show what a user
sees of it: the same pages, screenshot in both modes, are equal within a small
tolerance but for the two effects the engine draws only when it composites
(checked as such), and an animation keeps its frame rate while the user
scrolls. The composited mode is the engine's own (WEBKIT_FORCE_COMPOSITING_MODE,
which the program leaves alone); the direct mode is what the program picks when
GL can only be software (LIBGL_ALWAYS_SOFTWARE, so that the choice is the same
on a machine with a GPU). Both runs use the same software GL driver, so only
the compositing differs."""
import glob
import os
import statistics
import time

import pytest
from Xlib import X

from harness import SOURCE_DIR, HERE, Program, Site
from process_info import compositor_threads, web_processes
from xinput import xdotool

MODES = {
    "composited": {"WEBKIT_FORCE_COMPOSITING_MODE": "1", "LIBGL_ALWAYS_SOFTWARE": "1"},
    "direct": {"LIBGL_ALWAYS_SOFTWARE": "1"},
}

# At most this share of the window's pixels may differ between the modes by
# more than CHANNEL_TOLERANCE in some colour channel (anti-aliased edges of
# rotated and blurred shapes are rasterised by different code paths).
CHANNEL_TOLERANCE = 24
PIXEL_SHARE_TOLERANCE = 0.005

# The direct mode's frame rate while scrolling, as a share of the composited
# mode's in the same run (the medians of two runs each, alternating).
FRAME_RATE_FLOOR = 0.9


def check_mode(program, mode):
    web = web_processes(program.process.pid)
    assert len(web) == 1, f"expected one web process, found {web}"
    threads = compositor_threads(web[0])
    if mode == "composited":
        assert threads, "the composited run has no compositor thread"
    else:
        assert not threads, f"the direct run composites: {threads}"


def capture(program, window):
    """The web view's pixels (the bottom 820 rows of the window) from the X screen, as 32-bit BGRX."""
    x, y, width, height = program.geometry(window)
    root = program.display.screen().root
    image = root.get_image(x, y + height - 820, width, 820, X.ZPixmap, 0xFFFFFFFF)
    return width, 820, bytes(image.data)


def distinct_colours(shot):
    _, _, data = shot
    return len({data[i:i + 3] for i in range(0, len(data), 4 * 7)})


def settled_capture(program, window, timeout=30, still=2.0):
    """The page once it is drawn (more than a few colours) and has not changed
    for `still` seconds (the composited mode can show a frame late when the
    machine is busy)."""
    previous, since = None, time.monotonic()
    deadline = since + timeout
    while time.monotonic() < deadline:
        current = capture(program, window)
        if current != previous or distinct_colours(current) <= 40:
            previous, since = current, time.monotonic()
        elif time.monotonic() - since >= still:
            return current
        time.sleep(0.25)
    raise AssertionError(f"the page was not drawn, or kept changing ({distinct_colours(previous)} colours)")


def differing_share(a, b, inside=None, outside=()):
    """The share of pixels (within the rectangle `inside`, or the whole image,
    less the rectangles `outside`) whose colour differs by more than
    CHANNEL_TOLERANCE in some channel. Rectangles are [x, y, width, height]."""
    assert a[:2] == b[:2], f"image sizes differ: {a[:2]} and {b[:2]}"
    width, height, da = a
    db = b[2]
    left, top, w, h = inside or (0, 0, width, height)
    skip = [(x, y, x + rw, y + rh) for x, y, rw, rh in outside]
    counted = differing = 0
    for row in range(max(top, 0), min(top + h, height)):
        for column in range(max(left, 0), min(left + w, width)):
            if any(x0 <= column < x1 and y0 <= row < y1 for x0, y0, x1, y1 in skip):
                continue
            i = (row * width + column) * 4
            counted += 1
            if (abs(da[i] - db[i]) > CHANNEL_TOLERANCE or abs(da[i + 1] - db[i + 1]) > CHANNEL_TOLERANCE
                    or abs(da[i + 2] - db[i + 2]) > CHANNEL_TOLERANCE):
                differing += 1
    return differing / counted


def save_ppm(shot, path):
    width, height, data = shot
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height))
        f.write(bytes(data[i + c] for i in range(0, len(data), 4) for c in (2, 1, 0)))


def ready_report(report):
    return report.get("event") in ("ready", "load")


PAGES = {
    # The demo reports its load event; the render page reports once its
    # transition has ended, its canvases are drawn and it has scrolled.
    "demo": os.path.join(SOURCE_DIR, "demo", "site"),
    "transforms, fixed while scrolled, canvas, WebGL, Vietnamese text, video poster":
        os.path.join(HERE, "sites", "render"),
}


@pytest.mark.parametrize("page", list(PAGES))
def test_both_modes_draw_the_same(page, tmp_path):
    shots, known = {}, {}
    for mode, env in MODES.items():
        with Site(root=PAGES[page]) as site, Program(env=env) as program:
            window = program.wait_window()
            report = site.wait_report(ready_report, what=f"{page}: ready ({mode})")
            if report.get("event") == "ready":
                assert report["webgl"] is True, f"WebGL failed to draw ({mode})"
                assert report["scrollY"] == 400
                known = report["known"]
            shots[mode] = settled_capture(program, window)
            check_mode(program, mode)
    composited, direct = shots["composited"], shots["direct"]
    share = differing_share(composited, direct, outside=known.values())
    print(f"{page}: {share:.3%} of the pixels differ")
    if share > PIXEL_SHARE_TOLERANCE:
        for mode, shot in shots.items():
            save_ppm(shot, os.path.join(os.environ.get("TIDEWELL_RENDER_DUMP", str(tmp_path)), f"{mode}.ppm"))
    assert share <= PIXEL_SHARE_TOLERANCE, f"{share:.2%} of the pixels differ"
    # What the engine cannot draw without compositing (README, "Rendering
    # without a GPU"): a 3D transform's perspective is flattened, and a
    # backdrop filter is not applied. Checked, so that the README is
    # corrected when an engine update draws them.
    for name, rectangle in known.items():
        known_share = differing_share(composited, direct, inside=rectangle)
        print(f"{name}: {known_share:.1%} of its tile differs")
        assert known_share > 0.05, f"{name} is now drawn alike"


def test_the_program_picks_direct_drawing_without_a_gpu():
    """With nothing set, the choice follows this machine: no render node means no compositing."""
    has_gpu_node = bool(glob.glob("/dev/dri/renderD*"))
    clean = ("WEBKIT_FORCE_COMPOSITING_MODE", "WEBKIT_DISABLE_COMPOSITING_MODE", "LIBGL_ALWAYS_SOFTWARE",
             "GALLIUM_DRIVER")
    with Site(root=PAGES["demo"]) as site, Program(unset=clean) as program:
        program.wait_window()
        site.wait_report(ready_report, what="the demo's load report")
        if has_gpu_node:
            pytest.skip("this machine has a GPU render node: the engine keeps its own mode")
        check_mode(program, "direct")


def frames_while_scrolling(mode):
    with Site(root=os.path.join(HERE, "sites", "frames")) as site, Program(env=MODES[mode]) as program:
        window = program.wait_window()
        site.wait_report(lambda r: r.get("event") == "ready", what=f"the frame page ({mode})")
        check_mode(program, mode)
        x, y, width, height = program.geometry(window)
        xdotool("mousemove", x + width // 2, y + height // 2)
        time.sleep(0.3)
        # Wheel turns for longer than the page counts (3 s), a notch every 50 ms.
        xdotool("click", "--repeat", 80, "--delay", 50, 5)
        report = site.wait_report(lambda r: r.get("event") == "frames", what=f"the frame count ({mode})")
        assert report["wheels"] > 20 and report["scrollY"] > 0, report
        return report["frames"] * 1000 / report["span"]


def test_animation_keeps_its_frame_rate_while_scrolling():
    rates = {mode: [] for mode in MODES}
    for _ in range(2):
        for mode in MODES:
            rates[mode].append(frames_while_scrolling(mode))
    composited = statistics.median(rates["composited"])
    direct = statistics.median(rates["direct"])
    print(f"frames per second while scrolling: {rates}")
    assert direct > 0, f"the direct run does not animate: {rates}"
    assert direct >= FRAME_RATE_FLOOR * composited, f"direct drawing animates slower: {rates}"

"""How the web view hosts pages: new windows, other sites, downloads, script
dialogs, the mouse's back button, the content process, the data store,
editing shortcuts and a second launch."""
import contextlib
import fcntl
import hashlib
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

import pytest

from Xlib import X

from harness import HERE, ORIGIN, Program, Site
from process_info import web_processes

SITES = os.path.join(HERE, "sites")


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)


def test_new_windows_downloads_dialogs_and_other_sites():
    with Site(root=os.path.join(SITES, "hosting")) as site, Program() as program:
        window = program.wait_window()
        rules = site.wait_report(lambda r: r.get("event") == "rules", what="the page's checks")["results"]
        assert rules["alert"] == "undefined"
        assert rules["confirm"] is False
        assert rules["prompt"] is None
        assert rules["dialogsQuick"] is True
        assert rules["open"] is True  # window.open gave no window
        assert rules["stayed"] == ORIGIN + "/"  # the zip link did not leave the page
        assert program.windows() == [window]  # no dialog, no new window

        # Another site: navigated to, with the bridge, every command refused.
        other = site.wait_report(lambda r: r.get("event") == "other", what="the other site")
        assert other == {"event": "other", "origin": "https://127.0.0.1:47443", "isShell": True,
                         "answer": "rejected: Command plugin:app|version not allowed by ACL"}

        # The other page's download link opens nothing either; nothing was
        # downloaded anywhere in the program's home.
        time.sleep(2)
        assert not any(r.get("event") == "page2" for r in site.reports())
        assert program.windows() == [window]
        downloaded = [f for f in files_under(program.home)
                      if f.endswith((".zip", "page2.html")) or "Downloads" in f]
        assert downloaded == []
        program.request_close(window)
        assert program.wait_exit() == 0


@pytest.mark.parametrize("cancel", [False, True])
def test_mouse_back_button(cancel):
    root = tempfile.mkdtemp(prefix="tw-history-")
    shutil.copytree(os.path.join(SITES, "history"), root, dirs_exist_ok=True)
    if cancel:
        with open(os.path.join(root, "mode.js"), "w") as f:
            f.write("window.cancelRelease = true;\n")
    with Site(root=root) as site, Program() as program:
        window = program.wait_window()
        # The start page moves on to the second page by itself.
        second = site.wait_report(lambda r: r.get("page") == "second", what="the second page")
        x, y, width, height = program.geometry(window)
        subprocess.run(["xdotool", "mousemove", str(x + 300), str(y + 400)], check=True)
        subprocess.run(["xdotool", "click", "8"], check=True)
        mouseup = site.wait_report(lambda r: r.get("event") == "mouseup", what="the synthesised mouseup")
        assert mouseup["button"] == 3
        assert mouseup["detail"] == 1
        assert mouseup["bubbles"] and mouseup["cancelable"] and mouseup["composed"]
        assert mouseup["target"] == "area"
        assert mouseup["screenX"] - mouseup["clientX"] == x
        down = [r for r in site.reports() if r.get("event") == "mousedown"]
        assert down and down[0]["button"] == 3
        firsts = lambda: [r for r in site.reports() if r.get("page") == "first"]
        if not cancel:
            deadline = time.monotonic() + 10
            while len(firsts()) < 2 and time.monotonic() < deadline:
                time.sleep(0.05)
            assert len(firsts()) == 2, "the back button went back to the first page"
        else:
            time.sleep(1)
            assert len(firsts()) == 1, "a cancelled release does not go back"
        program.request_close(window)
        assert program.wait_exit() == 0
        assert second["href"] == ORIGIN + "/second.html"
    shutil.rmtree(root, ignore_errors=True)


def test_content_process_killed_reloads_the_page():
    with Site(root=os.path.join(SITES, "store")) as site, Program() as program:
        window = program.wait_window()
        site.wait_report(lambda r: r.get("event") == "load", what="the first load")
        for pid in web_processes(program.process.pid):
            os.kill(pid, signal.SIGKILL)
        deadline = time.monotonic() + 20
        while len([r for r in site.reports() if r.get("event") == "load"]) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        assert len([r for r in site.reports() if r.get("event") == "load"]) == 2
        program.request_close(window)
        assert program.wait_exit() == 0


def endpoint_of(data_dir):
    """Where the running copy listens, as it wrote it into its lock file."""
    with open(os.path.join(data_dir, "instance.lock"), encoding="utf-8") as f:
        return f.read().strip()


CONNECT_SCRIPT = """
import socket, sys
kind, _, where = sys.argv[1].partition(":")
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(where if kind == "unix" else b"\\0" + where.encode())
except OSError as e:
    print("refused", e.errno)
    sys.exit(0)
try:
    s.sendall(b"activate\\n")
except (BrokenPipeError, ConnectionResetError):
    pass
print("connected")
"""


def ask_as_another_user(data_dir):
    """Tries to reach the running copy as user nobody and ask it to come forward; says whether it connected."""
    nobody = pwd.getpwnam("nobody")
    done = subprocess.run([sys.executable, "-c", CONNECT_SCRIPT, endpoint_of(data_dir)], check=True, timeout=10,
                          user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[], cwd="/",
                          capture_output=True, text=True)
    return done.stdout.strip() == "connected"


def test_data_store_survives_a_restart_and_a_second_launch_raises_the_first():
    home = tempfile.mkdtemp(prefix="tw-home-")
    try:
        with Site(root=os.path.join(SITES, "store")) as site:
            with Program(home=home) as first:
                window = first.wait_window()
                found = site.wait_report(lambda r: r.get("event") == "load", what="the first run's load")
                assert found["cookie"] == "" and found["local"] is None

                # Editing shortcuts work in a text field of the page.
                time.sleep(0.5)
                for keys in (["ctrl+a"], ["ctrl+c"], ["Tab"], ["ctrl+v"]):
                    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
                    time.sleep(0.2)
                pasted = site.wait_report(lambda r: r.get("event") == "pasted", what="the pasted text")
                assert pasted["value"] == "ao tôm số 7"

                # A second copy would share the data store: it brings the first to the
                # front and exits. Take the focus away first, so its return shows.
                first.display.set_input_focus(X.PointerRoot, X.RevertToPointerRoot, X.CurrentTime)
                first.display.sync()
                data_dir = os.path.join(home, "data", "com.brinaco.tidewell")
                # It listens in a folder of its own in the user's runtime folder.
                assert endpoint_of(data_dir).startswith("unix:" + os.path.join(home, "runtime", "com.brinaco.tidewell"))
                if os.geteuid() == 0:
                    # Another user can reach neither the copy's socket nor its window.
                    assert not ask_as_another_user(data_dir)
                    time.sleep(1)
                    assert not first.has_focus(window)
                with Program(home=home) as second:
                    assert second.wait_exit(timeout=20) == 0
                    assert second.windows() == []
                assert first.wait_focus(window)
                first.request_close(window)
                assert first.wait_exit() == 0

            with Program(home=home) as again:
                window = again.wait_window()
                loads = lambda: [r for r in site.reports() if r.get("event") == "load"]
                deadline = time.monotonic() + 20
                while len(loads()) < 2 and time.monotonic() < deadline:
                    time.sleep(0.05)
                assert loads()[1]["cookie"] == "ao=so7"
                assert loads()[1]["local"] == "số 7"
                again.request_close(window)
                assert again.wait_exit() == 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


@contextlib.contextmanager
def squatter_on_the_old_name(data_dir):
    """Another user (nobody, when the tests run as root) binding the abstract
    name a copy used to listen on, before any copy starts."""
    name = "com.brinaco.tidewell.instance." + hashlib.sha256(data_dir.encode()).hexdigest()
    script = ("import socket, sys, time\n"
              "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
              "s.bind(b'\\0' + sys.argv[1].encode())\n"
              "s.listen(8)\n"
              "print('bound', flush=True)\n"
              "time.sleep(120)\n")
    kwargs = {}
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        kwargs = dict(user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[], cwd="/")
    squatter = subprocess.Popen([sys.executable, "-c", script, name], stdout=subprocess.PIPE, text=True, **kwargs)
    try:
        assert squatter.stdout.readline().strip() == "bound"
        yield
    finally:
        squatter.kill()
        squatter.wait()


@pytest.mark.parametrize("setting", ["old name taken by another user", "no runtime folder",
                                     "runtime folder open to others", "data store open to others too"])
def test_second_launch_raises_the_first(setting):
    home = tempfile.mkdtemp(prefix="tw-home-")
    data_dir = os.path.join(home, "data", "com.brinaco.tidewell")
    env = {}
    if setting == "no runtime folder":
        env = {"XDG_RUNTIME_DIR": ""}
    elif setting in ("runtime folder open to others", "data store open to others too"):
        open_folder = os.path.join(home, "open")
        os.makedirs(open_folder)
        os.chmod(open_folder, 0o777)
        env = {"XDG_RUNTIME_DIR": open_folder}
    if setting == "data store open to others too":
        os.makedirs(data_dir)
        os.chmod(data_dir, 0o777)
    # Where the socket must be: in a 0700 folder of this user's that is no link.
    expected_folder = {"no runtime folder": os.path.join(data_dir, "instance"),
                       "runtime folder open to others": os.path.join(data_dir, "instance")}.get(setting)
    try:
        with contextlib.ExitStack() as stack:
            if setting == "old name taken by another user":
                stack.enter_context(squatter_on_the_old_name(data_dir))
            stack.enter_context(Site(root=os.path.join(SITES, "store")))
            first = stack.enter_context(Program(home=home, env=env))
            window = first.wait_window()
            deadline = time.monotonic() + 10
            while not os.path.exists(os.path.join(data_dir, "instance.lock")) or not endpoint_of(data_dir):
                assert time.monotonic() < deadline, "the first copy did not say where it listens"
                time.sleep(0.05)
            endpoint = endpoint_of(data_dir)
            assert endpoint.startswith("unix:/"), endpoint
            folder = os.path.dirname(endpoint[len("unix:"):])
            if expected_folder:
                assert folder == expected_folder
            elif setting == "data store open to others too":
                # Neither folder is safe: a new one of random name in the temporary folder.
                assert os.path.basename(folder).startswith("com.brinaco.tidewell-")
                assert os.path.dirname(folder) == tempfile.gettempdir()
            info = os.lstat(folder)
            assert stat.S_ISDIR(info.st_mode) and info.st_uid == os.getuid()
            assert stat.S_IMODE(info.st_mode) == 0o700
            if os.geteuid() == 0:
                assert not ask_as_another_user(data_dir)
            first.display.set_input_focus(X.PointerRoot, X.RevertToPointerRoot, X.CurrentTime)
            first.display.sync()
            with Program(home=home, env=env) as second:
                assert second.wait_exit(timeout=20) == 0
                assert second.windows() == []
                assert second.stderr() == ""
            assert first.wait_focus(window)
            first.request_close(window)
            assert first.wait_exit() == 0
            if setting == "data store open to others too":
                assert not os.path.exists(folder)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def test_second_launch_that_cannot_reach_the_first_says_so():
    home = tempfile.mkdtemp(prefix="tw-home-")
    data_dir = os.path.join(home, "data", "com.brinaco.tidewell")
    os.makedirs(data_dir, mode=0o700)
    try:
        # A copy that holds the data store's lock but never answers.
        with open(os.path.join(data_dir, "instance.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            started = time.monotonic()
            with Program(home=home) as second:
                assert second.wait_exit(timeout=30) == 101
                assert second.windows() == []
                assert "does not answer; this copy does not start" in second.stderr()
                assert len(second.stderr().splitlines()) == 1
            # It tried for a few seconds before giving up.
            assert time.monotonic() - started >= 4
    finally:
        shutil.rmtree(home, ignore_errors=True)

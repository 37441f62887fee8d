"""How the web view hosts pages: new windows, other sites, downloads, script
dialogs, the mouse's back button, the content process, the data store,
editing shortcuts and a second launch."""
import hashlib
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

from Xlib import X

from harness import HERE, ORIGIN, Program, Site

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


def web_processes(program):
    """Pids of the program's web content processes."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == program.process.pid and name.startswith("WebKitWebProces"):
            found.append(int(pid))
    return found


def test_content_process_killed_reloads_the_page():
    with Site(root=os.path.join(SITES, "store")) as site, Program() as program:
        window = program.wait_window()
        site.wait_report(lambda r: r.get("event") == "load", what="the first load")
        for pid in web_processes(program):
            os.kill(pid, signal.SIGKILL)
        deadline = time.monotonic() + 20
        while len([r for r in site.reports() if r.get("event") == "load"]) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        assert len([r for r in site.reports() if r.get("event") == "load"]) == 2
        program.request_close(window)
        assert program.wait_exit() == 0


def ask_as_another_user(data_dir):
    """Connects to the running copy's socket as user nobody and asks it to come forward."""
    name = "com.brinaco.tidewell.instance." + hashlib.sha256(data_dir.encode()).hexdigest()
    # The connection must be accepted; the copy may close it before the
    # message is written.
    script = ("import socket, sys\n"
              "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
              "s.connect(b'\\0' + sys.argv[1].encode())\n"
              "try:\n"
              "    s.sendall(b'activate\\n')\n"
              "except (BrokenPipeError, ConnectionResetError):\n"
              "    pass\n")
    nobody = pwd.getpwnam("nobody")
    subprocess.run([sys.executable, "-c", script, name], check=True, timeout=10,
                   user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[], cwd="/")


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
                if os.geteuid() == 0:
                    # Another user can reach the copy's socket, but not its window.
                    ask_as_another_user(os.path.join(home, "data", "com.brinaco.tidewell"))
                    time.sleep(1)
                    assert not first.has_focus(window)
                with Program(home=home) as second:
                    assert second.wait_exit(timeout=20) == 0
                    assert second.windows() == []
                deadline = time.monotonic() + 10
                while not first.has_focus(window) and time.monotonic() < deadline:
                    time.sleep(0.05)
                assert first.has_focus(window)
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

"""An input method in the test session, as a Vietnamese user has one: an
ibus-daemon with the Unikey engine set to Telex, its settings and socket in a
folder of its own, so that runs beside each other never share a daemon."""
import os
import shutil
import subprocess
import tempfile
import time


class InputMethod:
    ENGINE = "Unikey"

    def __init__(self):
        for program in ("ibus-daemon", "ibus"):
            if not shutil.which(program):
                raise RuntimeError(f"{program} is not installed (Debian packages ibus, ibus-gtk3, ibus-unikey)")
        self.home = tempfile.mkdtemp(prefix="tw-ibus-")
        config = os.path.join(self.home, "config")
        settings = os.path.join(config, "glib-2.0", "settings")
        os.makedirs(settings)
        # The engines' settings in a key file of this folder, not in the user's dconf. The desktop's
        # keyboard layout stays: the daemon would otherwise run setxkbmap on the test display.
        with open(os.path.join(settings, "keyfile"), "w", encoding="utf-8") as f:
            f.write("[org/freedesktop/ibus/engine/unikey]\ninput-method='telex'\noutput-charset='unicode'\n\n"
                    "[desktop/ibus/general]\nuse-system-keyboard-layout=true\n")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=config,
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"), GSETTINGS_BACKEND="keyfile")
        self.log = open(os.path.join(self.home, "daemon.log"), "wb")
        self.process = subprocess.Popen(
            ["ibus-daemon", "--panel=disable", "--emoji-extension=disable", "--config=disable", "--cache=none"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.address = self._wait_address(os.path.join(config, "ibus", "bus"))
            self.env["IBUS_ADDRESS"] = self.address
            self._select_engine()
        except BaseException:
            self.close()
            raise

    def _wait_address(self, folder, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"ibus-daemon ended with {self.process.returncode}: {self.daemon_log()}")
            for name in os.listdir(folder) if os.path.isdir(folder) else ():
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    for line in f:
                        if line.startswith("IBUS_ADDRESS="):
                            return line.strip().split("=", 1)[1]
            time.sleep(0.05)
        raise RuntimeError(f"ibus-daemon wrote no address: {self.daemon_log()}")

    def _select_engine(self, timeout=30):
        # The engine is global: every input context the programs open later uses it.
        deadline = time.monotonic() + timeout
        while True:
            subprocess.run(["ibus", "engine", self.ENGINE], env=self.env, capture_output=True, timeout=30)
            current = subprocess.run(["ibus", "engine"], env=self.env, capture_output=True, text=True, timeout=30)
            if current.stdout.strip() == self.ENGINE:
                return
            if time.monotonic() > deadline:
                raise RuntimeError(f"the {self.ENGINE} engine could not be selected: {current.stderr}"
                                   f"{self.daemon_log()}")
            time.sleep(0.2)

    def client_env(self):
        """What a program needs to type through this input method."""
        return {"IBUS_ADDRESS": self.address, "GTK_IM_MODULE": "ibus"}

    def daemon_log(self):
        self.log.flush()
        with open(os.path.join(self.home, "daemon.log"), encoding="utf-8", errors="replace") as f:
            return f.read()[-4000:]

    def close(self):
        if self.process.poll() is None:
            subprocess.run(["ibus", "exit"], env=self.env, capture_output=True, timeout=30)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

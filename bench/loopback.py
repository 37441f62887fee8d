"""The benchmark pages (site/) on the build's start address, served by the
project's loopback site: "/" is whichever page the current measurement needs,
and what the pages report is queued, stamped with when it arrived."""
import os
import queue
import socket
import time

from loopback_site import LoopbackSite

PAGES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")


class Site:
    def __init__(self, port, cert, key):
        self.reports = queue.Queue()

        def arrived(record, received):
            if isinstance(record, dict):
                record["_received"] = received
                self.reports.put(record)

        self._site = LoopbackSite(port, cert, key, PAGES_DIR, on_report=arrived, index="start.html",
                                  keep_alive=True)

    def serve(self, page):
        self._site.index = page
        while not self.reports.empty():
            self.reports.get_nowait()

    def wait(self, event, deadline, process, on_other=None):
        """The first report of this kind; others that come first go to `on_other`."""
        while time.monotonic() < deadline:
            try:
                record = self.reports.get(timeout=0.05)
            except queue.Empty:
                if process.poll() is not None:
                    raise RuntimeError(f"exited with status {process.returncode} before reporting")
                continue
            if record.get("event") == event:
                return record
            if on_other:
                on_other(record)
        raise RuntimeError(f"no '{event}' report in time")

    def close(self):
        self._site.close()


def port_free(port):
    with socket.socket() as s:
        # As the server will: connections of an earlier run may still linger.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False

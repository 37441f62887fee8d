"""How long a program's main thread goes without running its event loop,
measured from outside the program through the X server.

The toolkit lists _NET_WM_PING in each top-level window's WM_PROTOCOLS and
answers a ping from its main loop, by sending the same client message to the
root window. The meter pings every `interval` seconds, as a window manager
does to find hung windows, and times each answer: an answer that comes late
(or not at all) is a stall of the main loop. Nothing is added to the program.
"""
import select
import threading
import time

from Xlib import X, display, protocol


class StallMeter:
    def __init__(self, window_id, interval=0.02):
        self.interval = interval
        # A connection of its own: the test's connection is used by another thread.
        self.display = display.Display()
        self.root = self.display.screen().root
        # Answers go to the root window with the substructure masks; without a
        # window manager nobody else selects them there.
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.window = self.display.create_resource_object("window", window_id)
        self.wm_protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping = self.display.intern_atom("_NET_WM_PING")
        protocols = self.window.get_full_property(self.wm_protocols, X.AnyPropertyType)
        if not protocols or self.ping not in protocols.value:
            raise AssertionError(f"window {window_id:#x} does not take part in _NET_WM_PING")
        self.sent = {}  # serial -> time sent, until answered
        self.delays = []  # seconds, one per answered ping, in the order sent
        self.serial = 0
        self._sending = threading.Event()
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._thread = None

    def _send(self):
        self.serial += 1
        event = protocol.event.ClientMessage(
            window=self.window, client_type=self.wm_protocols,
            data=(32, [self.ping, self.serial, self.window.id, 0, 0]))
        # No event mask: delivered to the client that made the window.
        self.window.send_event(event)
        self.display.flush()
        with self._lock:
            self.sent[self.serial] = time.monotonic()

    def _receive(self):
        while self.display.pending_events():
            event = self.display.next_event()
            now = time.monotonic()
            if (event.type != X.ClientMessage or event.client_type != self.wm_protocols
                    or event.data[1][0] != self.ping or event.data[1][2] != self.window.id):
                continue
            with self._lock:
                sent = self.sent.pop(event.data[1][1], None)
                if sent is not None:
                    self.delays.append((sent, now - sent))

    def _run(self):
        next_ping = time.monotonic()
        fd = self.display.fileno()
        while not self._stop.is_set():
            now = time.monotonic()
            if self._sending.is_set() and now >= next_ping:
                self._send()
                # A late meter sends the next ping one interval on, not a burst.
                next_ping = max(next_ping + self.interval, now)
            select.select([fd], [], [], max(0.0, min(next_ping - time.monotonic(), self.interval)))
            self._receive()

    def start(self, timeout=10):
        """Starts pinging; fails unless the first answer comes within `timeout` seconds."""
        self._sending.set()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        deadline = time.monotonic() + timeout
        while not self.delays:
            if time.monotonic() > deadline:
                self.close()
                raise AssertionError("the program's window answered no ping")
            time.sleep(0.01)

    def stop(self, drain_seconds):
        """Stops pinging and waits up to `drain_seconds` for the answers still
        due; a ping left unanswered counts as a stall that lasted until then."""
        self._sending.clear()
        deadline = time.monotonic() + drain_seconds
        while time.monotonic() < deadline:
            with self._lock:
                if not self.sent:
                    break
            time.sleep(0.01)
        self.close()
        now = time.monotonic()
        with self._lock:
            self.delays.extend((sent, now - sent) for sent in self.sent.values())
            self.sent.clear()
            self.delays.sort()

    def close(self):
        if self._stop.is_set():
            return
        self._stop.set()
        if self._thread:
            self._thread.join()
            self._thread = None
        self.display.close()

    def since(self, moment):
        """The delays (seconds) of the pings sent at or after `moment` (time.monotonic())."""
        with self._lock:
            return [delay for sent, delay in self.delays if sent >= moment]


def summary_ms(delays):
    """Worst, 99th percentile and median of delays in seconds, as milliseconds."""
    if not delays:
        return {"worst": None, "p99": None, "p50": None, "pings": 0}
    ordered = sorted(delays)
    at = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))] * 1000.0
    return {"worst": ordered[-1] * 1000.0, "p99": at(0.99), "p50": at(0.5), "pings": len(ordered)}

"""Real input, as a user or another program gives it: keys and the mouse
through XTest (xdotool), and drags from another X client speaking the X
drag-and-drop protocol with whatever data it offers."""
import select
import subprocess
import time

from Xlib import X, Xatom, display, protocol


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=30)


def keys(*names, delay_ms=120):
    xdotool("key", "--delay", delay_ms, *names)


def type_text(text, delay_ms=120):
    xdotool("type", "--delay", delay_ms, text)


def click(x, y, button=1, repeat=1, delay_ms=80):
    xdotool("mousemove", x, y)
    time.sleep(0.05)
    xdotool("click", "--repeat", repeat, "--delay", delay_ms, button)


def mouse_drag(start, *points, steps=12, button=1):
    """Presses at `start`, moves in small steps through `points` and releases on
    the last, as a hand does."""
    xdotool("mousemove", *start)
    xdotool("mousedown", button)
    time.sleep(0.1)
    for (x0, y0), (x1, y1) in zip((start, *points), points):
        for i in range(1, steps + 1):
            xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.04)
    time.sleep(0.2)
    xdotool("mouseup", button)


class DragSource:
    """Another program dragging data over a window: the source side of the X
    drag-and-drop protocol (version 5), offering `offers` (type -> bytes)."""

    def __init__(self, target, offers):
        self.display = display.Display()
        self.target = self.display.create_resource_object("window", target.id)
        self.offers = {self.display.intern_atom(kind): data for kind, data in offers.items()}
        atom = self.display.intern_atom
        self.atoms = {name: atom(name) for name in (
            "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
            "XdndFinished", "XdndActionCopy", "XdndTypeList", "ATOM")}
        self.source = self.display.screen().root.create_window(0, 0, 1, 1, 0, 0, X.InputOnly)
        self.source.change_property(self.atoms["XdndTypeList"], Xatom.ATOM, 32, list(self.offers))
        self.source.set_selection_owner(self.atoms["XdndSelection"], X.CurrentTime)
        self.display.sync()
        self.statuses = []
        self.finished = None

    def close(self):
        self.source.destroy()
        self.display.close()

    def _send(self, kind, data):
        message = protocol.event.ClientMessage(
            window=self.target, client_type=self.atoms[kind], data=(32, [self.source.id, *data]))
        self.target.send_event(message)
        self.display.flush()

    def enter(self):
        types = list(self.offers)
        more = 1 if len(types) > 3 else 0
        self._send("XdndEnter", [(5 << 24) | more, *(types[:3] + [0] * (3 - len(types[:3])))])

    def position(self, x_root, y_root):
        count = len(self.statuses)
        self._send("XdndPosition", [0, (x_root << 16) | y_root, X.CurrentTime, self.atoms["XdndActionCopy"]])
        self.serve(lambda: len(self.statuses) > count, "an answer to the position")
        return self.statuses[-1]

    def leave(self):
        self._send("XdndLeave", [0, 0, 0, 0])

    def drop(self):
        self._send("XdndDrop", [0, X.CurrentTime, 0, 0])
        self.serve(lambda: self.finished is not None, "the end of the drop")
        return self.finished

    def serve(self, done, what, timeout=10):
        """Answers the target's requests for the data until `done()`."""
        deadline = time.monotonic() + timeout
        while not done():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            if not self.display.pending_events():
                select.select([self.display], [], [], 0.05)
                continue
            event = self.display.next_event()
            if event.type == X.SelectionRequest:
                self._answer(event)
            elif event.type == X.ClientMessage and event.client_type == self.atoms["XdndStatus"]:
                flags, action = event.data[1][1], event.data[1][4]
                self.statuses.append({"accepted": bool(flags & 1), "copy": action == self.atoms["XdndActionCopy"]})
            elif event.type == X.ClientMessage and event.client_type == self.atoms["XdndFinished"]:
                flags, action = event.data[1][1], event.data[1][2]
                self.finished = {"accepted": bool(flags & 1), "copy": action == self.atoms["XdndActionCopy"]}

    def _answer(self, request):
        prop = request.property or request.target
        if request.target in self.offers:
            request.requestor.change_property(prop, request.target, 8, self.offers[request.target])
        else:
            prop = X.NONE
        notify = protocol.event.SelectionNotify(
            time=request.time, requestor=request.requestor, selection=request.selection,
            target=request.target, property=prop)
        request.requestor.send_event(notify)
        self.display.flush()

"""Another program to drag from: a small toolkit window in the top-left corner
of the screen whose label can be dragged out, carrying text or URIs as any
desktop program offers them. Prints "ready" once it is on the screen and
"ended" when a drag of it ends.

    drag_source.py text 'ao tôm'
    drag_source.py uris https://tidewell.example/ao/7 [...]"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    kind, values = sys.argv[1], sys.argv[2:]
    window = Gtk.Window(title="drag source")
    window.set_default_size(240, 120)
    window.move(0, 0)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="kéo từ đây"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    if kind == "text":
        box.drag_source_add_text_targets()
    else:
        box.drag_source_add_uri_targets()

    def give(_widget, _context, data, _info, _time):
        if kind == "text":
            data.set_text(values[0], -1)
        else:
            data.set_uris(values)

    box.connect("drag-data-get", give)
    box.connect("drag-end", lambda *_: print("ended", flush=True))
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A tiny GTK window that offers the files named on its command line as a text/uri-list drag.

Usage: drag_source.py X Y FILE...   (prints "ready" once the window is shown)
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
uris = [GLib.filename_to_uri(path, None) for path in files]

window = Gtk.Window(title="drag source")
window.set_default_size(200, 100)
window.move(x, y)
button = Gtk.Button(label="drag me")
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
button.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris(uris))
window.add(button)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(300, lambda: (print("ready", flush=True), False)[1])
Gtk.main()

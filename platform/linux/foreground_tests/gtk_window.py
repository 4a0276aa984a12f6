# A native Wayland test window: GTK 3 with GDK_BACKEND=wayland, its app id the name given.
#   gtk_window.py <name> [typed]
# With a second argument, the name of every key the window receives is appended to that file,
# a line each.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

name = sys.argv[1]
GLib.set_prgname(name)
window = Gtk.Window(title=name)
window.set_default_size(480, 320)
window.connect("destroy", Gtk.main_quit)
if len(sys.argv) > 2:
    typed = open(sys.argv[2], "a", encoding="utf-8")

    def key(_widget, event):
        typed.write((Gdk.keyval_name(event.keyval) or str(event.keyval)) + "\n")
        typed.flush()
        return False

    window.connect("key-press-event", key)
window.show_all()
Gtk.main()

# A native Wayland test window: GTK 3 with GDK_BACKEND=wayland, its app id the name given.
#   gtk_window.py <name>
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

name = sys.argv[1]
GLib.set_prgname(name)
window = Gtk.Window(title=name)
window.set_default_size(480, 320)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()

"""Types keys into GNOME Shell through mutter's remote desktop interface, as a remote-desktop
client does: the keys go through the compositor's own input path, to the window it has focused.
  keys_gnome.py <delay seconds> <word>...
A word "Tab" or "Return" is that key, "@dx,dy" moves the pointer by so many pixels, any other
is typed letter by letter.
"""
import sys
import time

from gi.repository import Gio, GLib

KEYS = {"Tab": 0xFF09, "Return": 0xFF0D}
NAME = "org.gnome.Mutter.RemoteDesktop"

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
(path,) = bus.call_sync(NAME, "/org/gnome/Mutter/RemoteDesktop", NAME, "CreateSession", None,
                        GLib.VariantType("(o)"), 0, 5000).unpack()


def session(method, args=None):
    bus.call_sync(NAME, path, NAME + ".Session", method, args, None, 0, 5000)


session("Start")
# A new keyboard is taken by the clients once they have seen it.
time.sleep(float(sys.argv[1]))
for word in sys.argv[2:]:
    if word.startswith("@"):
        dx, dy = (float(v) for v in word[1:].split(","))
        session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)))
        time.sleep(0.1)
        continue
    for sym in [KEYS[word]] if word in KEYS else [ord(c) for c in word]:
        for pressed in (True, False):
            session("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, pressed)))
        time.sleep(0.03)
time.sleep(0.3)
session("Stop")

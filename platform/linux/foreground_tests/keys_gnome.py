"""Types keys into GNOME Shell through mutter's remote desktop interface, as a remote-desktop
client does: the keys go through the compositor's own input path, to the window it has focused.
  keys_gnome.py <word>...
A word "Tab" or "Return" is that key, "@dx,dy" moves the pointer by so many pixels, any other
is typed letter by letter.
"""
import sys
import time

from gi.repository import Gio, GLib

KEYS = {"Tab": 0xFF09, "Return": 0xFF0D}
SHIFT = 0xFFE1
NAME = "org.gnome.Mutter.RemoteDesktop"

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
(path,) = bus.call_sync(NAME, "/org/gnome/Mutter/RemoteDesktop", NAME, "CreateSession", None,
                        GLib.VariantType("(o)"), 0, 5000).unpack()


def session(method, args=None):
    bus.call_sync(NAME, path, NAME + ".Session", method, args, None, 0, 5000)


def key(sym):
    for pressed in (True, False):
        session("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, pressed)))


session("Start")
words = sys.argv[1:]
if any(not w.startswith("@") for w in words):
    # Mutter adds the session's keyboard to the seat with its first key, and no client receives
    # that key: a Shift goes first, and the clients are given a moment to take the new keyboard.
    key(SHIFT)
    time.sleep(0.8)
for word in words:
    if word.startswith("@"):
        dx, dy = (float(v) for v in word[1:].split(","))
        session("NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)))
        time.sleep(0.1)
        continue
    for sym in [KEYS[word]] if word in KEYS else [ord(c) for c in word]:
        key(sym)
        time.sleep(0.03)
time.sleep(0.3)
session("Stop")

# A screenshot of an area of KWin's desktop, through its screenshot interface, as a PNG:
#   kwin_shot.py <x> <y> <width> <height> <out.png>
# KWin answers org.kde.KWin.ScreenShot2 only to a program a desktop entry names with
# `X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2`: run this through such a copy of
# python. The picture comes raw through a pipe, as a QImage of the format KWin names.
import os
import sys
import threading

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

QIMAGE_RGB32, QIMAGE_ARGB32, QIMAGE_ARGB32_PREMULTIPLIED = 4, 5, 6

x, y, width, height = (int(v) for v in sys.argv[1:5])
out = sys.argv[5]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
read_end, write_end = os.pipe()
received = []


def drain():
    with os.fdopen(read_end, "rb") as f:
        received.append(f.read())


reader = threading.Thread(target=drain, daemon=True)
reader.start()
# The list owns the pipe's writing end: once it is let go, only KWin's copy keeps the pipe open.
fds = Gio.UnixFDList.new_from_array([write_end])
try:
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
        GLib.Variant("(iiuua{sv}h)", (x, y, width, height, {"native-resolution": GLib.Variant("b", True)}, 0)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
except GLib.Error as e:
    sys.exit(f"kwin_shot: KWin refused the screenshot: {e.message}")
finally:
    fds = None
reader.join()
meta = reply.unpack()[0]
w, h, stride, fmt = meta.get("width"), meta.get("height"), meta.get("stride"), meta.get("format")
data = received[0]
if fmt not in (QIMAGE_RGB32, QIMAGE_ARGB32, QIMAGE_ARGB32_PREMULTIPLIED) or not w or not h or len(data) < stride * h:
    sys.exit(f"kwin_shot: an image this does not read: {meta}, {len(data)} bytes")
# QImage's 32-bit formats are 0xAARRGGBB words, B G R A in memory here: into R G B A.
pixels = bytearray(data[: stride * h])
blue = pixels[0::4]
pixels[0::4] = pixels[2::4]
pixels[2::4] = blue
if fmt == QIMAGE_RGB32:
    pixels[3::4] = b"\xff" * (len(pixels) // 4)
image = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(pixels)), GdkPixbuf.Colorspace.RGB, True, 8, w, h, stride)
image.savev(out, "png", [], [])

#!/usr/bin/python3
# Stand-ins for the desktop's session-bus services that the program calls, for the desktop
# tests (run under their own dbus-run-session):
#   fake_desktop_bus.py <log file> file-manager
#       owns org.freedesktop.FileManager1 and writes "show <uri> startup=<id>" for each ShowItems.
#   fake_desktop_bus.py <log file> portal <color-scheme> [old]
#       owns org.freedesktop.portal.Desktop with the Settings interface holding
#       org.freedesktop.appearance color-scheme; SIGUSR1 moves it to 1 (dark), SIGUSR2 to 2
#       (light), each followed by SettingChanged. Each Read/ReadOne is logged as "read <key>";
#       "old" plays a portal before ReadOne (Debian 12's), which knows only Read.
# "ready" is written to the log once the name is owned.
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

log_path = sys.argv[1]
role = sys.argv[2]


def note(line):
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        for uri in uris:
            note(f"show {uri} startup={startup_id}")

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        for uri in uris:
            note(f"folder {uri}")


APPEARANCE = "org.freedesktop.appearance"


class Portal(dbus.service.Object):
    def __init__(self, bus, path, scheme, old):
        super().__init__(bus, path)
        self.scheme = scheme
        self.old = old

    def value(self, namespace, key):
        if namespace == APPEARANCE and key == "color-scheme":
            return dbus.UInt32(self.scheme)
        raise dbus.exceptions.DBusException("Requested setting not found",
                                            name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        if self.old:
            note("refused ReadOne")
            raise dbus.exceptions.DBusException("No such method 'ReadOne'",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")
        note(f"read {namespace} {key}")
        return self.value(namespace, key)

    # The older call answers the value wrapped in one more variant.
    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        note(f"read {namespace} {key}")
        return dbus.UInt32(self.value(namespace, key), variant_level=2)

    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        return {APPEARANCE: {"color-scheme": dbus.UInt32(self.scheme)}}

    @dbus.service.signal("org.freedesktop.portal.Settings", signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def change(self, scheme):
        self.scheme = scheme
        self.SettingChanged(APPEARANCE, "color-scheme", dbus.UInt32(scheme))
        note(f"changed {scheme}")


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
if role == "file-manager":
    name = dbus.service.BusName("org.freedesktop.FileManager1", bus)
    service = FileManager(bus, "/org/freedesktop/FileManager1")
elif role == "portal":
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    service = Portal(bus, "/org/freedesktop/portal/desktop", int(sys.argv[3]), sys.argv[4:] == ["old"])
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: service.change(1) or True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: service.change(2) or True)
else:
    sys.exit(f"unknown role {role}")
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
note("ready")
loop = GLib.MainLoop()
loop.run()

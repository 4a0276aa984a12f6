#!/usr/bin/env python3
"""A minimal org.freedesktop.login1 on a private system bus, for GNOME Shell started headless
without systemd: the shell asks logind for its session, its user, inhibitors and whether the
machine can suspend, and fails to start when nobody answers.
    login1_stand_in.py <bus address> <ready file>
The ready file is written once the name is owned."""
import os
import sys

from gi.repository import Gio, GLib

SESSION = "/org/freedesktop/login1/session/c1"
USER = "/org/freedesktop/login1/user/_%d" % os.getuid()

XML = """<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetUser"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListSessions"><arg type="a(susso)" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <method name="CanSuspend"><arg type="s" direction="out"/></method>
    <method name="CanRebootToBootLoaderMenu"><arg type="s" direction="out"/></method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.User">
    <property name="Display" type="(so)" access="read"/>
    <property name="Sessions" type="a(so)" access="read"/>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Id" type="s" access="read"/>
    <property name="Class" type="s" access="read"/>
    <property name="Type" type="s" access="read"/>
    <property name="Active" type="b" access="read"/>
    <property name="LockedHint" type="b" access="read"/>
    <method name="SetLockedHint"><arg type="b" direction="in"/></method>
    <signal name="Lock"/>
    <signal name="Unlock"/>
  </interface>
</node>"""

node = Gio.DBusNodeInfo.new_for_xml(XML)
manager_iface, user_iface, session_iface = node.interfaces
inhibitors = []  # the read ends are kept open, as logind keeps an inhibitor while its pipe lives

PROPERTIES = {
    "org.freedesktop.login1.User": {
        "Display": GLib.Variant("(so)", ("c1", SESSION)),
        "Sessions": GLib.Variant("a(so)", [("c1", SESSION)]),
    },
    "org.freedesktop.login1.Session": {
        "Id": GLib.Variant("s", "c1"),
        "Class": GLib.Variant("s", "user"),
        "Type": GLib.Variant("s", "wayland"),
        "Active": GLib.Variant("b", True),
        "LockedHint": GLib.Variant("b", False),
    },
}


def on_call(conn, sender, path, iface, method, params, invocation):
    if method in ("GetSession", "GetSessionByPID"):
        invocation.return_value(GLib.Variant("(o)", (SESSION,)))
    elif method == "GetUser":
        invocation.return_value(GLib.Variant("(o)", (USER,)))
    elif method == "ListSessions":
        invocation.return_value(GLib.Variant("(a(susso))", ([],)))
    elif method == "Inhibit":
        read_end, write_end = os.pipe()
        inhibitors.append(read_end)
        fds = Gio.UnixFDList.new_from_array([write_end])
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
    elif method in ("CanSuspend", "CanRebootToBootLoaderMenu"):
        invocation.return_value(GLib.Variant("(s)", ("no",)))
    elif method == "SetLockedHint":
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_get(conn, sender, path, iface, name):
    return PROPERTIES.get(iface, {}).get(name)


def main():
    address, ready = sys.argv[1], sys.argv[2]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    conn = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    conn.register_object("/org/freedesktop/login1", manager_iface, on_call, None, None)
    for path in (USER, "/org/freedesktop/login1/user/self"):
        conn.register_object(path, user_iface, on_call, on_get, None)
    for path in (SESSION, "/org/freedesktop/login1/session/self", "/org/freedesktop/login1/session/auto"):
        conn.register_object(path, session_iface, on_call, on_get, None)
    loop = GLib.MainLoop()

    def owned(*_):
        with open(ready, "w") as f:
            f.write("ready\n")

    Gio.bus_own_name_on_connection(conn, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE, owned,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
# Finds the program's page controls on the accessibility bus and works them, for the desktop
# tests: the page is reached the way a screen reader reaches it, so no test hook is built in.
#   page_driver.py press <name> [timeout s]   the first button named <name> is pressed
#   page_driver.py focus <name> [timeout s]   the first control named <name> takes the focus
#   page_driver.py center <name> [timeout s]  prints "x y", the control's middle on the screen
#   page_driver.py wait <name> [timeout s]    waits until a control named <name> shows
#   page_driver.py dump                       prints the program's tree (for a failing test)
# A name may list alternatives, "Send|Отправить", for either language; a trailing "*" matches
# the start of a name (menu items carry their subtitle).
# Ends with 1 when nothing of that name shows within the time (10 s unless given).
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

APP_NAMES = ("orvane-app",)


def apps():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and (app.get_name() or "") in APP_NAMES:
            yield app


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node, depth
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except gi.repository.GLib.Error:
        return False


def named(text, names):
    text = text.strip()
    return any(text.startswith(n[:-1]) if n.endswith("*") else text == n for n in names)


def find(name, buttons_only):
    names = name.split("|")
    for app in apps():
        for node, _ in walk(app):
            try:
                if not named(node.get_name() or "", names) or not showing(node):
                    continue
                if buttons_only and node.get_role() not in (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON,
                                                            Atspi.Role.LINK, Atspi.Role.MENU_ITEM):
                    continue
                return node
            except gi.repository.GLib.Error:
                continue
    return None


def wait_for(name, timeout, buttons_only=False):
    end = time.monotonic() + timeout
    while True:
        node = find(name, buttons_only)
        if node is not None or time.monotonic() > end:
            return node
        time.sleep(0.2)


def main():
    what = sys.argv[1]
    if what == "dump":
        for app in apps():
            for node, depth in walk(app):
                print("  " * depth + f"{node.get_role_name()} '{node.get_name()}'")
        return 0
    name = sys.argv[2]
    timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    node = wait_for(name, timeout, buttons_only=what == "press")
    if node is None:
        print(f"page driver: nothing named {name!r} within {timeout} s", file=sys.stderr)
        return 1
    if what == "press":
        if Atspi.Action.get_n_actions(node) == 0:
            print(f"page driver: {name!r} has no action", file=sys.stderr)
            return 1
        Atspi.Action.do_action(node, 0)
    elif what == "focus":
        Atspi.Component.grab_focus(node)
    elif what == "center":
        box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        print(box.x + box.width // 2, box.y + box.height // 2)
    return 0


if __name__ == "__main__":
    sys.exit(main())

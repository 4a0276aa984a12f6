#!/usr/bin/python3
# Finds controls of the running program's pages on the accessibility bus, so that the desktop
# tests click them with real input (xdotool) where they really are, in any layout and language.
#   desktop_a11y.py point NAME [--role ROLE] [--index N] [--inside X,Y,W,H] [--wait SECS]
#       the centre "x y" of the first control named NAME (a regular expression matched whole)
#       that a click there reaches: the page's own hit test at the centre lands on it or inside
#       it. With --index only the Nth match in tree order (-1: the last) is taken, and it must be
#       reachable. Exit 1 when none is within SECS.
#   desktop_a11y.py box NAME [same options]   its screen box "x y w h" instead
#   desktop_a11y.py press NAME [same options]  the control's own action done through the bus
#       (no pointer; a button, toggle, link or menu item unless --role says), once reachable
#   desktop_a11y.py text PATTERN [--inside X,Y,W,H] [--wait SECS]   exit 0 once a node on screen
#       (inside the box when given) shows text that PATTERN matches whole, as its name or as the
#       text it holds (a paragraph's words); it prints that text
#   desktop_a11y.py dump     the tree of every window with names, roles and screen boxes
#   desktop_a11y.py serve    the same requests, one a line on stdin (arguments apart by the
#       unit separator, \x1f), each answered by its output and a line "=<exit code>"
# Debian's python3-gi and gir1.2-atspi-2.0; run by /usr/bin/python3 (a pyenv one has no gi).
import argparse
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

SCREEN = Atspi.CoordType.SCREEN


def box(node):
    try:
        e = node.get_extents(SCREEN)
        return e.x, e.y, e.width, e.height
    except Exception:
        return None


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


def windows():
    # The program's windows and the host's own popovers (a date field's calendar) beside them.
    # The helper stays up between questions: what the library remembers of the tree is dropped.
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    found = []
    for app in children(desktop):
        app.clear_cache()
        found.extend(children(app))
    return found


def matches(top, name, roles):
    # (node, its page or None) for each node named `name` of one of `roles` (None: any), in tree
    # order.
    out = []

    def walk(node, doc):
        try:
            n = node.get_name() or ""
            r = node.get_role_name()
        except Exception:
            return
        if r == "document web":
            doc = node
        if re.fullmatch(name, n) and (roles is None or r in roles):
            out.append((node, doc))
        for child in children(node):
            walk(child, doc)

    walk(top, None)
    return out


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:
        return False


def reaches(doc, node, x, y):
    # The deepest control at the point must be the node or lie inside it (a label's text).
    try:
        hit = doc.get_accessible_at_point(x, y, SCREEN)
    except Exception:
        return False
    for _ in range(12):
        if hit is None:
            return False
        if hit == node:
            return True
        try:
            hit = hit.get_parent()
        except Exception:
            return False
    return False


def find(args):
    # (node, box) where the control stays put for two looks in a row: a dialog sliding in moves
    # its controls.
    deadline = time.monotonic() + args.wait
    last = None
    while True:
        node, b = look(args)
        if b is not None and b == last:
            return node, b
        last = b
        now = time.monotonic()
        if b is None and now >= deadline:
            return None, None
        if now >= deadline + 2:  # still moving: where it is now
            return node, b
        time.sleep(0.1)


def look(args):
    # The first match a click at its centre would reach: in a page, by the page's own hit test;
    # outside one (a host popover), when it is on screen.
    inside = [int(v) for v in args.inside.split(",")] if args.inside else None
    for top in windows():
        found = matches(top, args.name, (args.role,) if args.role else args.roles)
        if args.index is not None:
            found = found[args.index:][:1]
        for node, doc in found:
            b = box(node)
            if b is None or b[2] <= 0 or b[3] <= 0:
                continue
            x, y = b[0] + b[2] // 2, b[1] + b[3] // 2
            if inside and not (inside[0] <= x < inside[0] + inside[2] and inside[1] <= y < inside[1] + inside[3]):
                continue
            if reaches(doc, node, x, y) if doc is not None else showing(node):
                return node, b
    return None, None


def point(args):
    _, b = find(args)
    if b is None:
        return 1
    print(b[0] + b[2] // 2, b[1] + b[3] // 2)
    return 0


def extents(args):
    _, b = find(args)
    if b is None:
        return 1
    print(*b)
    return 0


PRESSABLE = ("push button", "toggle button", "link", "menu item")


def press(args):
    node, _ = find(args)
    if node is None:
        return 1
    try:
        if Atspi.Action.get_n_actions(node) == 0:
            print(f"desktop_a11y.py: {args.name!r} has no action", file=sys.stderr)
            return 1
        return 0 if Atspi.Action.do_action(node, 0) else 1
    except Exception as e:
        print(f"desktop_a11y.py: pressing {args.name!r}: {e}", file=sys.stderr)
        return 1


def text_of(node):
    try:
        return Atspi.Text.get_text(node, 0, -1) or ""
    except Exception:
        return ""


def has_text(args):
    inside = [int(v) for v in args.inside.split(",")] if args.inside else None
    deadline = time.monotonic() + args.wait

    def walk(node):
        try:
            texts = (node.get_name() or "", text_of(node))
        except Exception:
            return None
        b = box(node)
        on_screen = b is not None and b[2] > 0 and b[3] > 0 and (
            not inside or (inside[0] <= b[0] < inside[0] + inside[2] and inside[1] <= b[1] < inside[1] + inside[3]))
        for t in texts:
            if on_screen and t and re.fullmatch(args.name, t):
                return t
        for child in children(node):
            found = walk(child)
            if found is not None:
                return found
        return None

    while True:
        for top in windows():
            found = walk(top)
            if found is not None:
                print(found)
                return 0
        if time.monotonic() >= deadline:
            return 1
        time.sleep(0.2)


def dump(_args):
    def walk(node, depth):
        try:
            line = f'{"  " * depth}{node.get_role_name()} "{node.get_name()}" {box(node)}'
        except Exception:
            return
        print(line)
        for child in children(node):
            walk(child, depth + 1)

    for top in windows():
        walk(top, 0)
    return 0


def parser():
    top = argparse.ArgumentParser(prog="desktop_a11y.py", exit_on_error=False)
    sub = top.add_subparsers(dest="what", required=True)
    for what, run in (("point", point), ("box", extents), ("press", press)):
        p = sub.add_parser(what, exit_on_error=False)
        p.add_argument("name")
        p.add_argument("--role")
        p.add_argument("--index", type=int)
        p.add_argument("--inside")
        p.add_argument("--wait", type=float, default=0)
        p.set_defaults(run=run, roles=PRESSABLE if what == "press" else None)
    t = sub.add_parser("text", exit_on_error=False)
    t.add_argument("name")
    t.add_argument("--inside")
    t.add_argument("--wait", type=float, default=0)
    t.set_defaults(run=has_text)
    d = sub.add_parser("dump", exit_on_error=False)
    d.set_defaults(run=dump)
    return top


def serve():
    # One request a line (arguments apart by \x1f), its output and then "=<exit code>": the
    # library is loaded once, not for every question.
    top = parser()
    for line in sys.stdin:
        try:
            args = top.parse_args(line.rstrip("\n").split("\x1f"))
            code = args.run(args)
        except (argparse.ArgumentError, ValueError, SystemExit) as e:
            print(f"desktop_a11y.py: {e}", file=sys.stderr)
            code = 2
        print(f"={code}", flush=True)
    return 0


def main():
    if sys.argv[1:] == ["serve"]:
        return serve()
    args = parser().parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# The desktop window's side of bench/input_desktop.sh, run under its own X server: clicks the
# field, types the text at 25 characters a second with xdotool, ends with the form's button (a
# click at its place, or Enter) at once, and reads each key's latency from the X server's pixels
# (from the key sent to the first changed frame of the field's box). Prints one line:
#   keys <n> median <ms> p95 <ms>
# What the form stored is read from the profile by the shell script.
#   input_desktop.py <shot folder or -> <x,y,w,h of the field> <x,y of the button | Return> <text>
# The field is clicked near its start, where a text typed into an empty field shows.
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

PACE = 0.040
NAMES = {" ": "space", ",": "comma", "/": "slash", "-": "minus", ".": "period"}


def region(root, x, y, w, h):
    return Gdk.pixbuf_get_from_window(root, x, y, w, h).get_pixels()


def main():
    keep = sys.argv[1]
    x, y, w, h = (int(v) for v in sys.argv[2].split(","))
    finish = sys.argv[3]
    text = sys.argv[4]
    fx, fy = x + min(30, w // 2), y + min(20, h // 2)
    root = Gdk.get_default_root_window()
    if keep != "-":
        w, h = root.get_width(), root.get_height()
        Gdk.pixbuf_get_from_window(root, 0, 0, w, h).savev(f"{keep}/before.png", "png", [], [])
    subprocess.run(["xdotool", "mousemove", str(fx), str(fy), "click", "1"], check=True)
    time.sleep(0.5)
    area = (x, y, w, min(h, 160))
    latencies = []
    pending = []  # times keys were sent and not yet seen drawn
    last = region(root, *area)
    start = time.monotonic()
    typer = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE, text=True)
    for i, ch in enumerate(text):
        due = start + i * PACE
        while time.monotonic() < due:
            now_px = region(root, *area)
            if now_px != last:
                last = now_px
                seen = time.monotonic()
                latencies.extend(seen - t for t in pending)
                pending = []
            time.sleep(0.002)
        key = NAMES.get(ch, ch)
        typer.stdin.write(f"key {key}\n")
        typer.stdin.flush()
        pending.append(time.monotonic())
    if finish == "Return":
        typer.stdin.write("key Return\n")
    else:
        bx, by = finish.split(",")
        typer.stdin.write(f"mousemove {bx} {by} click 1\n")
    typer.stdin.close()
    typer.wait()
    end = time.monotonic() + 3
    while pending and time.monotonic() < end:
        now_px = region(root, *area)
        if now_px != last:
            last = now_px
            seen = time.monotonic()
            latencies.extend(seen - t for t in pending)
            pending = []
        time.sleep(0.002)
    if keep != "-":
        w, h = root.get_width(), root.get_height()
        Gdk.pixbuf_get_from_window(root, 0, 0, w, h).savev(f"{keep}/after.png", "png", [], [])
    xs = sorted(v * 1000 for v in latencies)
    if not xs:
        print("keys 0 median - p95 -")
        return
    print(f"keys {len(xs)} median {xs[len(xs) // 2]:.1f} p95 {xs[min(len(xs) - 1, int((len(xs) - 1) * 0.95))]:.1f}")


if __name__ == "__main__":
    main()

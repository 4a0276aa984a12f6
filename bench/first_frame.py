#!/usr/bin/python3
# Time from a command's start to the first screen frame that already shows what the screen settles
# on, read from the X server (the desktop benchmarks run it under Xvfb, no compositor, so the
# root window's pixels are what the windows drew). The command is a program started (its first
# drawn window) or a click sent by xdotool (the screen it opens).
#   first_frame.py <settle seconds> <keep folder or -> <command...>
# It starts the command, grabs the whole screen every 15 ms (plus the grab's own time, 10 to 20 ms
# on a busy machine: the grab costs the X server and the CPU, a cost the floor and the program
# bear alike), keeps each frame that differs from the one before with the time it was first seen,
# and once nothing has changed for <settle seconds> (at most 20 s) ends the command if it still
# runs. The settled frame is the reference: the answer is the first kept frame that differs from
# it in under 0.5 % of its bytes (the window's empty background, the web view's white, the page
# before its style sheets or before its first screen differ in far more; a blinking caret or a
# ticking figure in far less). Prints one line:
#   first <s> frames <n> differing <fraction> [drawn <ms>]
# where "drawn" is what the command itself printed as "drawn <ms>" (the floor does, at its first
# paint after its load, which comes before the X server shows the page), a check on this reading.
# With a keep folder, the settled and the chosen frame are written there as PNGs, and the times of
# every kept frame (FIRST_FRAME_ALL=1: every kept frame as a PNG too).
import hashlib
import os
import re
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

TOLERANCE = 0.005


def grab(root, w, h):
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, w, h)
    return pixbuf, pixbuf.get_pixels()


def differing(a, b):
    """Fraction of the bytes in which two equal-sized frames differ."""
    x = (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(len(a), "little")
    return 1 - x.count(0) / len(a)


def main():
    settle = float(sys.argv[1])
    keep = sys.argv[2]
    command = sys.argv[3:]
    display = Gdk.Display.get_default()
    if display is None:
        sys.exit("first_frame.py: no display")
    root = Gdk.get_default_root_window()
    w, h = root.get_width(), root.get_height()
    _, before = grab(root, w, h)

    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    frames = []  # (seconds since start, pixbuf, bytes) of each changed frame
    last_hash = hashlib.md5(before).digest()
    last_change = start
    polls, grabbing = 0, 0.0
    while True:
        now = time.monotonic()
        pixbuf, data = grab(root, w, h)
        polls += 1
        grabbing += time.monotonic() - now
        digest = hashlib.md5(data).digest()
        if digest != last_hash:
            frames.append((now - start, pixbuf, data))
            last_hash = digest
            last_change = now
        if frames and now - last_change >= settle:
            break
        if now - start > 20:
            break
        time.sleep(0.015)

    proc.send_signal(signal.SIGTERM)
    try:
        out, _ = proc.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    drawn = re.search(r"^drawn ([0-9.]+)", out or "", re.M)

    if not frames:
        print("first none frames 0")
        return
    settled = frames[-1][2]
    chosen = next(f for f in frames if differing(f[2], settled) < TOLERANCE)
    line = f"first {chosen[0]:.3f} frames {len(frames)} differing {differing(chosen[2], settled):.4f}"
    if drawn:
        line += f" drawn {drawn.group(1)}"
    print(line, flush=True)
    if keep != "-":
        os.makedirs(keep, exist_ok=True)
        frames[-1][1].savev(os.path.join(keep, "settled.png"), "png", [], [])
        chosen[1].savev(os.path.join(keep, "first.png"), "png", [], [])
        with open(os.path.join(keep, "frames.txt"), "w") as f:
            for i, (t, pixbuf, data) in enumerate(frames):
                f.write(f"{i} {t:.3f} {differing(data, settled):.4f}\n")
                if os.environ.get("FIRST_FRAME_ALL"):
                    pixbuf.savev(os.path.join(keep, f"frame-{i}.png"), "png", [], [])
        with open(os.path.join(keep, "polls.txt"), "w") as f:
            f.write(f"{polls} grabs in {grabbing:.3f} s of grabbing\n")


if __name__ == "__main__":
    main()

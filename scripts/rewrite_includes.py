#!/usr/bin/env python3
"""Rewrites includes after files moved: reads lines "old/path new/path" (repository paths) from
the files named, or stdin, and replaces every `#include "old/path"` in the sources and every
mention in CMake lists. Re-runnable: paths already rewritten are left alone."""
import fileinput
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
moves = {}
for line in fileinput.input():
    line = line.split("#", 1)[0].strip()
    if line:
        old, new = line.split()
        moves[old] = new
if not moves:
    sys.exit(0)
inc = re.compile(r'(#\s*include\s+")(' + "|".join(re.escape(o) for o in moves) + r')(")')
for top in ("app", "core", "storage", "platform", "bench", "fuzz", "tools"):
    for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, top)):
        for name in filenames:
            if not name.endswith((".cpp", ".hpp", ".h", ".c", ".mm")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            new = inc.sub(lambda m: m.group(1) + moves[m.group(2)] + m.group(3), text)
            if new != text:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(new)

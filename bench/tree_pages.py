#!/usr/bin/python3
# The memory of a process tree as the distinct physical pages it holds, by hand (root: it reads
# page frame numbers from /proc/PID/pagemap). PSS splits a page among every process of the machine
# that maps it, so on a shared machine it moves with what others run (another session's WebKit
# processes map the same libraries); a page counted once per tree does not. File and shared pages
# are counted by frame, once however many processes of the tree map them; private anonymous pages
# by each mapping's Anonymous figure.
#   tree_pages.py save <file.json> <pid>...      the tree's pages by mapping name and by process
#   tree_pages.py compare <floor.json> <other.json> [KiB]
# compare prints the totals and their ratio, then (unless KiB is negative) every mapping whose
# pages differ by at least KiB (200 unless given): pages the tree holds in all, anonymous pages per process, and file pages
# only one process maps (what that process alone adds).
import collections
import json
import os
import re
import struct
import sys

PFN_MASK = (1 << 55) - 1


def process_name(exe):
    return "program" if exe not in ("WebKitWebProcess", "WebKitNetworkProcess") else exe


def mapping_key(name):
    if name.startswith("/"):
        return os.path.basename(name)
    if name.startswith("[stack"):
        return "[stack]"
    return name or "[anon]"


def read_maps(pid):
    maps, cur = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                p = line.split(None, 5)
                a, b = (int(x, 16) for x in p[0].split("-"))
                cur = {"a": a, "b": b, "name": p[5].strip() if len(p) > 5 else "", "inode": p[4]}
                maps.append(cur)
            else:
                m = re.match(r"^(\w+):\s+(\d+) kB", line)
                if m and cur is not None:
                    cur[m.group(1)] = int(m.group(2))
    return maps


def save(out, pids):
    frames = collections.defaultdict(set)  # (process, mapping) -> frames
    anon = collections.Counter()  # (process, mapping) -> KiB
    for pid in pids:
        try:
            exe = process_name(os.path.basename(os.readlink(f"/proc/{pid}/exe")))
            maps = read_maps(pid)
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue  # ended meanwhile
        with pagemap:
            for m in maps:
                if m.get("Rss", 0) == 0:
                    continue
                key = mapping_key(m["name"])
                if m.get("Anonymous", 0):
                    anon[(exe, key)] += m["Anonymous"]
                if m["inode"] == "0" and not m["name"].startswith("/"):
                    continue  # private anonymous only: its Anonymous figure says it all
                pagemap.seek(m["a"] // 4096 * 8)
                for (e,) in struct.iter_unpack("<Q", pagemap.read((m["b"] - m["a"]) // 4096 * 8)):
                    # present, not swapped, and a file or shared page (bit 61)
                    if e >> 63 and not (e >> 62) & 1 and (e >> 61) & 1:
                        frames[(exe, key)].add(e & PFN_MASK)
    by_key = collections.defaultdict(set)
    for (exe, key), s in frames.items():
        by_key[key] |= s
    alone = {}
    for (exe, key), s in frames.items():
        others = set().union(*(t for (e2, k2), t in frames.items() if k2 == key and e2 != exe))
        alone[f"{exe}|{key}"] = len(s - others) * 4
    result = {
        "file": {k: len(s) * 4 for k, s in by_key.items()},
        "anon": {f"{e}|{k}": v for (e, k), v in anon.items()},
        "alone": alone,
    }
    result["total"] = sum(result["file"].values()) + sum(result["anon"].values())
    with open(out, "w") as f:
        json.dump(result, f)
    print(f"{out}: {result['total']} KiB, anonymous {sum(result['anon'].values())} KiB")


def compare(floor_file, other_file, least):
    a, b = (json.load(open(p)) for p in (floor_file, other_file))
    print(f"total {a['total']} -> {b['total']} KiB, {b['total'] / a['total']:.3f} x the floor")
    if least < 0:
        return

    def rows(title, x, y):
        print(f"-- {title} (KiB: difference, floor, other)")
        for k in sorted(set(x) | set(y), key=lambda k: x.get(k, 0) - y.get(k, 0)):
            d = y.get(k, 0) - x.get(k, 0)
            if abs(d) >= least:
                print(f"{d:8d} {x.get(k, 0):8d} {y.get(k, 0):8d}  {k}")

    rows("file and shared pages the tree holds", a["file"], b["file"])
    per = lambda j: {p: sum(v for k, v in j["anon"].items() if k.startswith(p + "|")) for p in
                     {k.split("|")[0] for k in j["anon"]}}
    rows("anonymous pages per process", per(a), per(b))
    rows("anonymous pages by mapping", a["anon"], b["anon"])
    rows("file pages only one process maps", a["alone"], b["alone"])


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "save":
        save(sys.argv[2], [int(p) for p in sys.argv[3:]])
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) == 5 else 200)
    else:
        sys.exit(__doc__ if __doc__ else "usage: tree_pages.py save|compare ...")

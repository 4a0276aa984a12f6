#!/usr/bin/env python3
"""Holds the includes to the order of the layers.

core/ includes none of storage/, platform/ or app/; storage/ none of platform/ or app/;
platform/ none of app/. Inside app/ each folder includes only the folders its row of the
layers table in app/README.md names, and every name there sits above it in the table. An include
against that order must stand in the README's exceptions table, with the step it carries out;
an exception that no file needs any more fails too, so the table only shrinks.

Run from anywhere: `python3 scripts/check_layers.py`. Exit status 1 lists what is wrong.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = (".cpp", ".hpp", ".h", ".c", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# What each library below app/ may not include.
BELOW_APP = {
    "core": ("storage/", "platform/", "app/"),
    "storage": ("platform/", "app/"),
    "platform": ("app/",),
}


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def table_after(text, heading):
    """The rows (lists of cells) of the first table under the heading `heading`."""
    at = text.find("\n" + heading + "\n")
    if at < 0:
        sys.exit(f"app/README.md has no heading {heading!r}")
    rows, started = [], False
    for line in text[at + len(heading) + 2:].splitlines():
        if line.startswith("|"):
            started = True
            row = cells(line)
            if not all(set(c) <= set("-: ") for c in row):
                rows.append(row)
        elif started:
            break
    return rows[1:]  # the header row


def names(cell):
    return re.findall(r"`([^`]+)`", cell)


def folder_of(path):
    """The app folder of a repository path under app/, or None."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "app" else None


def source_files(top):
    for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, top)):
        dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        for name in sorted(filenames):
            if name.endswith(SOURCES):
                full = os.path.join(dirpath, name)
                yield os.path.relpath(full, ROOT).replace(os.sep, "/"), full


def main():
    with open(os.path.join(ROOT, "app", "README.md"), encoding="utf-8") as f:
        readme = f.read()
    problems = []

    # The layers: each row's folder, and the folders it may include ("any" for the tests).
    # "every folder below" in the third cell: all the rows before this one (the table runs from
    # the bottom up).
    order, allowed = [], {}
    for row in table_after(readme, "## The layers"):
        if len(row) < 3 or not names(row[0]):
            problems.append(f"app/README.md: a layers row without folder: {row}")
            continue
        folder = names(row[0])[0].rstrip("/")
        may = [n.rstrip("/") for n in names(row[2])]
        if "every folder below" in row[2]:
            may += order
        if folder in allowed:
            problems.append(f"app/README.md: `{folder}/` has two rows")
        for m in may:
            if m != "any" and m not in order:
                problems.append(f"app/README.md: `{folder}/` may include `{m}/`, which is not below it")
        order.append(folder)
        allowed[folder] = set(may)

    # The exceptions: one row per file and included header.
    exceptions = {}
    for row in table_after(readme, "## Exceptions"):
        if len(row) < 3 or len(names(row[0])) != 1 or len(names(row[1])) != 1 or not row[2]:
            problems.append(f"app/README.md: an exception needs a file, a header and its step: {row}")
            continue
        exceptions[(names(row[0])[0], names(row[1])[0])] = False

    on_disk = sorted(d for d in os.listdir(os.path.join(ROOT, "app"))
                     if os.path.isdir(os.path.join(ROOT, "app", d)))
    for d in on_disk:
        if d not in allowed:
            problems.append(f"app/{d}/ has no row in app/README.md's layers table")
    for d in order:
        if d not in on_disk:
            problems.append(f"app/README.md names `{d}/`, which is not a folder of app/")

    # The library's folder list in app/CMakeLists.txt runs in the same order.
    with open(os.path.join(ROOT, "app", "CMakeLists.txt"), encoding="utf-8") as f:
        listed = re.search(r"set\(ORVANE_APP_FOLDERS([^)]*)\)", f.read())
    built = [d for d in order if "any" not in allowed[d]]
    if not listed or listed.group(1).split() != built:
        problems.append("app/CMakeLists.txt: ORVANE_APP_FOLDERS is not the layers table's folders in its order: "
                        + " ".join(built))

    for top, banned in BELOW_APP.items():
        for rel, full in source_files(top):
            # A test program of a library links what it drives from above (the foreground probe).
            if any(p == "tests" or p.endswith("_tests") for p in rel.split("/")[1:-1]):
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for header in INCLUDE.findall(f.read()):
                    if header.startswith(banned):
                        problems.append(f"{rel} includes {header}: {top}/ sits below it")

    for rel, full in source_files("app"):
        src = folder_of(rel)
        if src not in allowed or "any" in allowed[src]:
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            headers = INCLUDE.findall(f.read())
        for header in headers:
            dst = folder_of(header)
            if dst is None or dst == src or dst in allowed[src]:
                continue
            key = (rel, header)
            if key in exceptions:
                exceptions[key] = True
            else:
                problems.append(f"{rel} includes {header}: `{src}/` may not include `{dst}/`")

    for (rel, header), used in exceptions.items():
        if not used:
            problems.append(f"app/README.md lists {rel} -> {header}, which the order no longer needs")

    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} problem(s) with the order of includes (see app/README.md)")
        return 1
    print(f"includes in order: {len(order)} folders, {len(exceptions)} listed exceptions")
    return 0


if __name__ == "__main__":
    sys.exit(main())

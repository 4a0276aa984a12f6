#!/usr/bin/env python3
"""Holds the includes to the order of the layers.

core/ includes none of storage/, platform/ or app/; storage/ none of platform/ or app/;
platform/ none of app/. Inside app/ each folder includes only the folders its row of the
layers table in app/README.md names, and every name there sits above it in the table. An include
against that order must stand in the README's exceptions table, with the step it carries out;
an exception that no file needs any more fails too, so the table only shrinks.

An include is followed as the compiler finds it: "..." in the including file's own folder first,
then in the include folders the CMake files give; <...> in those folders only. Whatever it
reaches in the tree is held to the order, however it is written; what it reaches outside the
tree (the system's and generated headers) is not. An include through a macro cannot be followed
and fails.

Run from anywhere: `python3 scripts/check_layers.py [TREE]` (the repository by default). Exit
status 1 lists what is wrong.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = (".cpp", ".hpp", ".h", ".c", ".mm")
# Every include line: its delimiter and path, or (a macro) what follows the directive.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*(?:include_next|include|import)[ \t]*(?:"([^"\n]+)"|<([^>\n]+)>|([^\n]*))', re.M)
CMAKE_CALL = re.compile(r"\b(add_subdirectory|include_directories|target_include_directories)\s*\(([^)]*)\)", re.I)
CMAKE_COMMENT = re.compile(r"(?:^|(?<=\s))#.*$", re.M)
CMAKE_KEYWORDS = {"SYSTEM", "BEFORE", "AFTER", "PUBLIC", "PRIVATE", "INTERFACE"}
# What each library below app/ may not include.
BELOW_APP = {
    "core": ("storage/", "platform/", "app/"),
    "storage": ("platform/", "app/"),
    "platform": ("app/",),
}


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def table_after(text, heading):
    """The rows (lists of cells) of the first table under the heading `heading`, or None."""
    at = text.find("\n" + heading + "\n")
    if at < 0:
        return None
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


def source_files(root, top):
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
        dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        for name in sorted(filenames):
            if name.endswith(SOURCES):
                full = os.path.join(dirpath, name)
                yield os.path.relpath(full, root).replace(os.sep, "/"), full


def cmake_words(args):
    return [w.strip('"') for w in args.split()]


def include_roots(root):
    """The include folders inside the tree that the CMake files give, from the top CMakeLists.txt
    down its add_subdirectory calls, in the order met. Folders named through other variables or
    generator expressions lie in the build tree or the system and are left out."""
    roots, seen = [], set()

    def read(folder):
        path = os.path.join(folder, "CMakeLists.txt")
        if folder in seen or not os.path.isfile(path):
            return
        seen.add(folder)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = CMAKE_COMMENT.sub("", f.read())
        for call, args in CMAKE_CALL.findall(text):
            words = cmake_words(args)
            call = call.lower()
            if call == "target_include_directories":
                words = words[1:]
            for w in words:
                if w.upper() in CMAKE_KEYWORDS:
                    continue
                for var in ("PROJECT_SOURCE_DIR", "CMAKE_SOURCE_DIR"):
                    w = w.replace("${" + var + "}", root)
                for var in ("CMAKE_CURRENT_SOURCE_DIR", "CMAKE_CURRENT_LIST_DIR"):
                    w = w.replace("${" + var + "}", folder)
                if "${" in w or "$<" in w:
                    continue
                full = os.path.normpath(os.path.join(folder, w))
                if call == "add_subdirectory":
                    read(full)
                elif os.path.isdir(full) and full not in roots and inside(root, full):
                    roots.append(full)

    read(root)
    return roots


def inside(root, full):
    return full == root or full.startswith(root + os.sep)


class Finder:
    """Where the includes of the tree's files lead: its root, its include folders, and the files
    already looked for."""

    def __init__(self, root):
        self.root, self.roots, self.known = root, include_roots(root), {}

    def is_file(self, full):
        if full not in self.known:
            self.known[full] = os.path.isfile(full)
        return self.known[full]


def resolve(finder, including, quoted, header):
    """The tree path of the file an include reaches, or None when it reaches none in the tree."""
    root = finder.root
    for folder in ([os.path.dirname(including)] if quoted else []) + finder.roots:
        full = os.path.normpath(os.path.join(folder, header))
        if finder.is_file(full):
            return full[len(root) + 1:].replace(os.sep, "/") if inside(root, full) else None
    return None


def includes(finder, full):
    """(the tree path reached, the include as written) for each include of a file in the tree;
    (None, line) for one through a macro."""
    with open(full, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for quoted, angled, other in INCLUDE.findall(text):
        if quoted or angled:
            target = resolve(finder, full, bool(quoted), quoted or angled)
            if target is not None:
                yield target, f'"{quoted}"' if quoted else f"<{angled}>"
        else:
            yield None, other.split("//", 1)[0].strip()


def described(rel, target, written):
    """How an include is named in a problem: the path it reaches, and its spelling if it differs."""
    return f"{rel} includes {target}" + ("" if written == f'"{target}"' else f" (written {written})")


def check(root):
    """The problems of the tree at `root` and, when there are none, a one-line summary."""
    root = os.path.abspath(root)
    problems = []
    try:
        with open(os.path.join(root, "app", "README.md"), encoding="utf-8") as f:
            readme = f.read()
    except OSError as e:
        return [f"app/README.md: {e.strerror}"], ""
    layers, exception_rows = table_after(readme, "## The layers"), table_after(readme, "## Exceptions")
    for heading, rows in (("## The layers", layers), ("## Exceptions", exception_rows)):
        if rows is None:
            return [f"app/README.md has no heading {heading!r}"], ""

    # The layers: each row's folder, and the folders it may include ("any" for the tests).
    # "every folder below" in the third cell: all the rows before this one (the table runs from
    # the bottom up).
    order, allowed = [], {}
    for row in layers:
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
    for row in exception_rows:
        if len(row) < 3 or len(names(row[0])) != 1 or len(names(row[1])) != 1 or not row[2]:
            problems.append(f"app/README.md: an exception needs a file, a header and its step: {row}")
            continue
        exceptions[(names(row[0])[0], names(row[1])[0])] = False

    on_disk = sorted(d for d in os.listdir(os.path.join(root, "app"))
                     if os.path.isdir(os.path.join(root, "app", d)))
    for d in on_disk:
        if d not in allowed:
            problems.append(f"app/{d}/ has no row in app/README.md's layers table")
    for d in order:
        if d not in on_disk:
            problems.append(f"app/README.md names `{d}/`, which is not a folder of app/")

    # The library's folder list in app/CMakeLists.txt runs in the same order.
    with open(os.path.join(root, "app", "CMakeLists.txt"), encoding="utf-8") as f:
        listed = re.search(r"set\(ORVANE_APP_FOLDERS([^)]*)\)", f.read())
    built = [d for d in order if "any" not in allowed[d]]
    if not listed or listed.group(1).split() != built:
        problems.append("app/CMakeLists.txt: ORVANE_APP_FOLDERS is not the layers table's folders in its order: "
                        + " ".join(built))

    finder = Finder(root)

    def unfollowed(rel, written):
        problems.append(f"{rel}: #include {written} goes through a macro, which this check cannot follow; "
                        "write the path")

    for top, banned in BELOW_APP.items():
        for rel, full in source_files(root, top):
            # A test program of a library links what it drives from above (the foreground probe).
            if any(p == "tests" or p.endswith("_tests") for p in rel.split("/")[1:-1]):
                continue
            for target, written in includes(finder, full):
                if target is None:
                    unfollowed(rel, written)
                elif target.startswith(banned):
                    problems.append(described(rel, target, written) + f": {top}/ sits below it")

    for rel, full in source_files(root, "app"):
        src = folder_of(rel)
        if src not in allowed or "any" in allowed[src]:
            continue
        for target, written in includes(finder, full):
            if target is None:
                unfollowed(rel, written)
                continue
            dst = folder_of(target)
            if dst is None or dst == src or dst in allowed[src]:
                continue
            key = (rel, target)
            if key in exceptions:
                exceptions[key] = True
            else:
                problems.append(described(rel, target, written) + f": `{src}/` may not include `{dst}/`")

    for (rel, header), used in exceptions.items():
        if not used:
            problems.append(f"app/README.md lists {rel} -> {header}, which the order no longer needs")

    return problems, f"includes in order: {len(order)} folders, {len(exceptions)} listed exceptions"


def main(argv):
    problems, summary = check(argv[1] if len(argv) > 1 else ROOT)
    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} problem(s) with the order of includes (see app/README.md)")
        return 1
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

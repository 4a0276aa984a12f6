#!/usr/bin/env python3
"""Holds app/tests/ to its README's table of suite prefixes: every folder has a row and every row a
folder, no prefix starts another, support/ holds no test and no test lies outside a folder, and
every suite (and every instantiation of one, whose name comes first in the test's) starts with its
folder's prefix. So `--gtest_filter='Prefix*'` runs exactly one folder's tests.
  check_test_names.py             the check, over the repository
  check_test_names.py --self-test its cases, on trees of their own"""
import os
import re
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUPPORT = "support"
# The first argument of each macro that names a suite (or an instantiation's prefix). A macro
# call may break its line after the parenthesis.
SUITE = re.compile(r"^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|TYPED_TEST_SUITE|TYPED_TEST_SUITE_P|"
                   r"INSTANTIATE_TEST_SUITE_P|INSTANTIATE_TYPED_TEST_SUITE_P)\(\s*(\w+)", re.M)
ROW = re.compile(r"^\|\s*`([^`/]+)/?`\s*\|\s*`(\w+)`\s*\|\s*$")


def read_table(readme):
    """The rows of the table after "## Suite prefixes", folder -> prefix, and the faults in it."""
    table, problems, inside = {}, [], False
    for line in readme.splitlines():
        if line.startswith("## "):
            inside = line.strip() == "## Suite prefixes"
            continue
        if not inside or not line.startswith("|") or set(line) <= set("|-: "):
            continue
        m = ROW.match(line)
        if not m:
            if "prefix" not in line:  # the header row
                problems.append(f"README.md: a prefix row is not | `folder/` | `Prefix` |: {line}")
            continue
        if m.group(1) in table:
            problems.append(f"README.md: `{m.group(1)}/` has two rows")
        table[m.group(1)] = m.group(2)
    return table, problems


def check(tests_dir):
    """The problems of the tests folder given, each one line naming its file."""
    rel = lambda p: os.path.relpath(p, os.path.dirname(os.path.dirname(tests_dir))).replace(os.sep, "/")
    readme = os.path.join(tests_dir, "README.md")
    if not os.path.isfile(readme):
        return [f"{rel(readme)} is missing: it holds the table of suite prefixes"]
    with open(readme, encoding="utf-8") as f:
        table, problems = read_table(f.read())
    if not table:
        problems.append(f"{rel(readme)}: no rows under \"## Suite prefixes\"")

    for a in sorted(table):
        for b in sorted(table):
            if a != b and table[b].startswith(table[a]):
                problems.append(f"{rel(readme)}: `{a}/`'s prefix {table[a]} also starts `{b}/`'s {table[b]}")

    folders = sorted(d for d in os.listdir(tests_dir) if os.path.isdir(os.path.join(tests_dir, d)))
    for d in folders:
        if d != SUPPORT and d not in table:
            problems.append(f"{rel(os.path.join(tests_dir, d))}/ has no row in {rel(readme)}'s prefixes")
    for d in table:
        if d not in folders:
            problems.append(f"{rel(readme)} names `{d}/`, which is not a folder of {rel(tests_dir)}/")

    for dirpath, dirnames, filenames in os.walk(tests_dir):
        dirnames.sort()
        top = os.path.relpath(dirpath, tests_dir).split(os.sep)[0]
        for name in sorted(filenames):
            if not name.endswith((".cpp", ".hpp", ".h")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            seen = set()
            for m in SUITE.finditer(text):
                if m.group(2) in seen:  # one line a suite and file: its first test's
                    continue
                seen.add(m.group(2))
                line = text.count("\n", 0, m.start()) + 1
                where = f"{rel(path)}:{line}"
                suite = m.group(2)
                if top == ".":
                    problems.append(f"{where}: suite {suite} lies outside a subsystem's folder")
                elif top == SUPPORT:
                    problems.append(f"{where}: suite {suite} is in {SUPPORT}/, which holds no test")
                elif top in table and not suite.startswith(table[top]):
                    problems.append(f"{where}: suite {suite} does not start with {top}/'s prefix {table[top]}")
    return problems


def self_test():
    readme = ("# tests\n\n## Suite prefixes\n\n| folder | prefix |\n|---|---|\n"
              "| `notices/` | `Notice` |\n| `timer/` | `Timer` |\n\n## Another table\n\n| `x/` | `Y` |\n")
    # name, files (path -> text; README.md as given unless named), the problems' expected starts
    cases = [
        ("every suite in order", {"notices/a_test.cpp": "TEST(NoticesRules, A) {}\nTEST_F(NoticeEngine, B) {}\n",
                                  "timer/b_test.cpp": "TEST_P(TimerLane, C) {}\n"
                                                      "INSTANTIATE_TEST_SUITE_P(TimerAll, TimerLane, x);\n",
                                  "support/fake.hpp": "// TEST(Anything, Here) only in a comment\n"}, []),
        ("a plain suite off its prefix", {"notices/a_test.cpp": "\nTEST(GameNotices, A) {}\n"},
         ["app/tests/notices/a_test.cpp:2: suite GameNotices does not start with notices/'s prefix Notice"]),
        ("a fixture's call broken after its parenthesis", {"timer/b_test.cpp": "TEST_F(\n    Scheduler, A) {}\n"},
         ["app/tests/timer/b_test.cpp:1: suite Scheduler does not start"]),
        ("an instantiation off its prefix", {"timer/b_test.cpp": "TEST_P(TimerLane, C) {}\n"
                                                                 "INSTANTIATE_TEST_SUITE_P(All, TimerLane, x);\n"},
         ["app/tests/timer/b_test.cpp:2: suite All does not start"]),
        ("a test in support", {"support/x_test.cpp": "TEST(NoticeX, A) {}\n"},
         ["app/tests/support/x_test.cpp:1: suite NoticeX is in support/"]),
        ("a test outside any folder", {"x_test.cpp": "TEST(NoticeX, A) {}\n"},
         ["app/tests/x_test.cpp:1: suite NoticeX lies outside"]),
        ("a folder without a row", {"game/g_test.cpp": "TEST(Game, A) {}\n"},
         ["app/tests/game/ has no row"]),
        ("a row without a folder", {"README.md": readme.replace("| `timer/`", "| `gone/` | `Gone` |\n| `timer/`")},
         ["app/tests/README.md names `gone/`"]),
        ("a prefix starting another", {"README.md": readme.replace("`Timer`", "`Notices`")},
         ["app/tests/README.md: `notices/`'s prefix Notice also starts `timer/`'s Notices"]),
    ]
    failed = 0
    for name, files, expected in cases:
        with tempfile.TemporaryDirectory() as top:
            tests_dir = os.path.join(top, "app", "tests")
            for d in ("notices", "timer", "support"):
                os.makedirs(os.path.join(tests_dir, d))
            files = {"README.md": readme, **files}
            for path, text in files.items():
                full = os.path.join(tests_dir, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            got = check(tests_dir)
        if len(got) != len(expected) or not all(g.startswith(e) for g, e in zip(got, expected)):
            failed += 1
            print(f"self-test {name!r}: expected {expected}, got {got}")
    return failed


def main():
    if self_test():
        print("check_test_names.py: its own cases fail")
        return 1
    if sys.argv[1:] == ["--self-test"]:
        print("check_test_names.py: its cases pass")
        return 0
    tests_dir = os.path.join(ROOT, "app", "tests")
    problems = check(tests_dir)
    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} problem(s) with the test suites' names (see app/tests/README.md)")
        return 1
    with open(os.path.join(tests_dir, "README.md"), encoding="utf-8") as f:
        table, _ = read_table(f.read())
    print(f"test suites named by their folders: {len(table)} folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())

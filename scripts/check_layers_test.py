#!/usr/bin/env python3
"""check_layers.py against a small tree of its own: an include against the order is caught
however it is written, a listed exception passes, and one no file needs fails."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# Two folders, `low/` below `high/`; `high/` may include `low/`. `low/listed.cpp` includes
# `high/` by a listed exception. `high/api/` is an include folder of its own besides the tree's
# root.
README = """# app/

## The layers

| folder | what it holds | may include |
|---|---|---|
| `low/` | the ground | — |
| `high/` | what stands on it | `low/` |
| `tests/` | the tests | `any` |

## Exceptions

| file | includes | the step it carries out |
|---|---|---|
| `app/low/listed.cpp` | `app/high/high.hpp` | the ground hands a step up |
"""
TREE = {
    "CMakeLists.txt": "add_subdirectory(core)  # the libraries\nadd_subdirectory(app)\n",
    "core/CMakeLists.txt": "target_include_directories(core PUBLIC ${PROJECT_SOURCE_DIR})\n",
    "core/core.hpp": "#pragma once\n",
    "core/core.cpp": '#include "core/core.hpp"\n#include <string>\n',
    "app/README.md": README,
    "app/CMakeLists.txt": (
        "set(ORVANE_APP_FOLDERS low high)\n"
        "target_include_directories(orvane_app PUBLIC ${PROJECT_SOURCE_DIR}\n"
        "  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/high/api ${GENERATED_DIR} $<TARGET_FILE_DIR:x>)\n"),
    "app/low/low.hpp": "#pragma once\n",
    "app/low/low.cpp": '#include "app/low/low.hpp"\n#include "low.hpp"\n#include "core/core.hpp"\n',
    "app/low/listed.cpp": '#include "app/high/high.hpp"\n',
    "app/high/high.hpp": '#pragma once\n#include "../low/low.hpp"\n#include <app/low/low.hpp>\n',
    "app/high/api/high_api.hpp": '#pragma once\n#include "../high.hpp"\n',
    "app/tests/any_test.cpp": '#include "app/high/high.hpp"\n',
}

WRONG = "app/low/bad.cpp includes app/high/high.hpp"
WRONG_API = "app/low/bad.cpp includes app/high/api/high_api.hpp"
# (what is changed in the tree, what the check must say; nothing: it passes)
CASES = [
    ("the tree as it stands", {}, None),
    ("a system header and one generated outside the tree",
     {"app/low/bad.cpp": '#include <vector>\n#include "generated_protocol.h"\n'}, None),
    ("quotes from the root", {"app/low/bad.cpp": '#include "app/high/high.hpp"\n'}, WRONG + ": "),
    ("angle brackets from the root", {"app/low/bad.cpp": "#include <app/high/high.hpp>\n"},
     WRONG + " (written <app/high/high.hpp>)"),
    ("quotes from the file's own folder", {"app/low/bad.cpp": '#include "../high/high.hpp"\n'},
     WRONG + ' (written "../high/high.hpp")'),
    ("quotes through another include folder", {"app/low/bad.cpp": '#include "high_api.hpp"\n'},
     WRONG_API + ' (written "high_api.hpp")'),
    ("angle brackets through another include folder", {"app/low/bad.cpp": "#  include <high_api.hpp>\n"},
     WRONG_API + " (written <high_api.hpp>)"),
    ("a library below app/, from its own folder", {"core/bad.cpp": '#include "../app/low/low.hpp"\n'},
     "core/bad.cpp includes app/low/low.hpp (written \"../app/low/low.hpp\"): core/ sits below it"),
    ("an include through a macro", {"app/low/bad.cpp": "#include LOW_HEADER\n"},
     "app/low/bad.cpp: #include LOW_HEADER goes through a macro"),
    ("an exception no file needs", {"app/low/listed.cpp": '#include "app/low/low.hpp"\n'},
     "app/README.md lists app/low/listed.cpp -> app/high/high.hpp, which the order no longer needs"),
    ("an exception reached by another spelling", {"app/low/listed.cpp": '#include "../high/high.hpp"\n'}, None),
]


def write(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, change, said in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write(root, {**TREE, **change})
                problems, _ = check_layers.check(root)
                if said is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(said, problems[0])


if __name__ == "__main__":
    unittest.main()

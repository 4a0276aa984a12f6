#!/usr/bin/env bash
# Holds the C++ sources to .clang-format: clang-format 19's dry run over every file of the
# source folders but those .clang-format-ignore still lists. Exit 77 (a skip) without clang-format 19.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
tool=$(command -v clang-format-19 || true)
if [ -z "$tool" ]; then
  echo "format check: clang-format-19 is not installed (bash scripts/deps.sh installs it)"
  exit 77
fi
mapfile -t files < <(find core storage platform app bench fuzz tools -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) | sort)
if ! "$tool" --dry-run -Werror "${files[@]}"; then
  echo "format check: the lines above differ from .clang-format (clang-format-19 -i FILE mends them)"
  exit 1
fi
echo "format check: ${#files[@]} files, those in .clang-format-ignore left out"

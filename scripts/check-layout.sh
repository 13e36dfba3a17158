#!/usr/bin/env bash
# Checks that every tracked C++ source stands as .clang-format lays it out,
# with the clang-format the layout was applied with (Debian 12's, 14). Lists
# what differs and fails; `clang-format-14 -i FILE` puts a file right.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "check-layout: $formatter is missing (scripts/install-deps.sh)" >&2; exit 1; }
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "check-layout: git lists no C++ sources" >&2; exit 1; }
if ! "$formatter" --dry-run --Werror "${files[@]}"; then
  echo "check-layout: the files above differ from .clang-format's layout" >&2
  exit 1
fi

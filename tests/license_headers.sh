#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source, script and CMake file names the project's licence in one of its first three lines.
#   license_headers.sh SOURCE_DIR
set -uo pipefail
root="${1:?usage: license_headers.sh SOURCE_DIR}"
cd "$root" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files)
else
  mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o -type f -print | sed 's|^\./||')
fi
missing=0 checked=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    *.cpp|*.h|*/CMakeLists.txt|CMakeLists.txt|*.cmake|*.sh|scripts/*|.ci/*|bench/cadence) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
    echo "no SPDX-License-Identifier line at the top of $f"
    missing=$((missing + 1))
  fi
done
echo "$checked files checked, $missing without the licence line"
[ "$missing" -eq 0 ]

#!/usr/bin/env bash
# Fails, naming each file, when a C++ file of the tree is not as the
# project's .clang-format lays it out. `tools/check_format.sh --fix` formats
# them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(find . \( -path ./build -o -path './build-*' -o -path ./.git -o -path ./assets \) -prune \
  -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
if [ "${1:-}" = "--fix" ]; then
  echo "$files" | xargs clang-format -i
  exit 0
fi
bad=0
for f in $files; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f: not formatted (tools/check_format.sh --fix formats it)"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "every C++ file is formatted"
exit $bad

#!/usr/bin/env bash
# The README shows a program's --help output; it must be the program's own text, whole.
#   help_in_readme.sh README PROGRAM
set -euo pipefail
readme="$1"
program="$2"
help="$("$program" --help)"
if ! python3 - "$readme" "$help" <<'PY'
import sys
readme = open(sys.argv[1], encoding="utf-8").read()
sys.exit(0 if sys.argv[2].strip("\n") + "\n```" in readme else 1)
PY
then
  echo "README.md does not hold the current output of $(basename "$program") --help:" >&2
  echo "$help" >&2
  exit 1
fi

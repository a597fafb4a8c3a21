#!/usr/bin/env bash
# A program's manual page, made from its --help, has the usual sections in the usual order,
# every option of the help as an item, and no complaint from groff.
#   man_sections.sh HELP_TO_MAN PROGRAM
set -euo pipefail
script="$1"
program="$2"
name="$(basename "$program")"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
bash "$script" "$program" "$name" "summary" 0.0 "$dir/page.1.gz"
zcat "$dir/page.1.gz" >"$dir/page.1"
sections="$(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$dir/page.1" | grep -E \
  '^(NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|EXAMPLES|SEE ALSO)$' | tr '\n' ',')"
want="NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,EXAMPLES,SEE ALSO,"
if [ "$sections" != "$want" ]; then
  echo "$name.1: sections $sections, expected $want" >&2
  exit 1
fi
warnings="$(groff -ww -z -man "$dir/page.1" 2>&1)"
if [ -n "$warnings" ]; then
  echo "$name.1: groff: $warnings" >&2
  exit 1
fi
# Every long option the help lists is an item (.TP, then .B with its name) in OPTIONS.
for opt in $("$program" --help | grep -oE '^ {2,6}(-[A-Za-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
  if ! grep -qE "^\.B .*${opt//-/\\\\-}( |$)" "$dir/page.1"; then
    echo "$name.1: no item for $opt" >&2
    exit 1
  fi
done

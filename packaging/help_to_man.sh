#!/usr/bin/env bash
# A manual page made from a program's own --help text, so the two never drift apart.
#   help_to_man.sh PROGRAM NAME SUMMARY VERSION OUT.gz
set -euo pipefail
program="$1"
name="$2"
summary="$3"
version="$4"
out="$5"
upper="$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')"
{
  printf '.TH %s 1 "December 2026" "Orvane %s" "User Commands"\n' "$upper" "$version"
  printf '.SH NAME\n%s \\- %s\n' "${name//-/\\-}" "$summary"
  printf '.SH DESCRIPTION\n.nf\n'
  # Backslashes are roff's escape; a line starting with . or ' would be a request.
  "$program" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  printf '.fi\n.SH SEE ALSO\n.BR orvane (1)\n'
} | gzip -9 -n >"$out"

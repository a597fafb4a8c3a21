#!/usr/bin/env bash
# A manual page made from a program's own --help text, so the two never drift apart.
#   help_to_man.sh PROGRAM NAME SUMMARY VERSION OUT.gz
#
# The help text's layout gives the sections: the "Usage:" lines are the SYNOPSIS, the text up
# to the first heading the DESCRIPTION; headings ("Link options:") stand alone at the start of
# a line and end with a colon. Headings ending in "options" become subsections of OPTIONS,
# "Exit status" and "Examples" become EXIT STATUS and EXAMPLES, any other heading a section of
# its own name. In OPTIONS, COMMANDS and EXIT STATUS an item starts at the left ("  -p, --port
# PORT   text") and its text runs on in the lines indented deeper; elsewhere indented lines
# are shown as they are. SEE ALSO names the other Orvane programs and mbpoll.
set -euo pipefail
program="$1"
name="$2"
summary="$3"
version="$4"
out="$5"
upper="$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')"
date="$(date -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" '+%B %Y')"
help="$("$program" --help)"
{
  printf '.TH %s 1 "%s" "Orvane %s" "User Commands"\n' "$upper" "$date" "$version"
  printf '.nh\n' # option names are not to be hyphenated
  printf '.SH NAME\n%s \\- %s\n' "${name//-/\\-}" "$summary"
  printf '%s\n' "$help" | awk -v self="$name" '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      if (s ~ /^[.'"'"']/) s = "\\&" s
      return s
    }
    function closepre() { if (pre) { print ".fi"; pre = 0 } }
    function indent(s) { match(s, /^ */); return RLENGTH }
    function heading(s) { return s ~ /^[A-Z][A-Za-z ]*( \([^)]*\))?:$/ }
    BEGIN { state = "usage"; inopts = 0; pre = 0 }
    state == "usage" {
      if ($0 ~ /^ *$/) { state = "desc"; print ".SH DESCRIPTION"; intext = 1; next }
      line = $0; sub(/^Usage: +/, "", line); sub(/^ +/, "", line)
      if (!synopsis) { print ".SH SYNOPSIS"; synopsis = 1 } else print ".br"
      prog = line; sub(/ .*/, "", prog); rest = substr(line, length(prog) + 2)
      print ".B " esc(prog); if (rest != "") print esc(rest)
      next
    }
    heading($0) {
      closepre()
      h = substr($0, 1, length($0) - 1)
      if (h ~ /[Oo]ptions( \(.*\))?$/) {
        if (!inopts) { print ".SH OPTIONS"; inopts = 1 }
        print ".SS \"" esc(h) "\""
        kind = "items"
      } else {
        inopts = 0
        t = toupper(h)
        print ".SH \"" esc(t) "\""
        kind = (t == "EXIT STATUS" || t == "COMMANDS") ? "items" : (t == "EXAMPLES" ? "pre" : "text")
      }
      state = "body"; gap = 0; intext = 1; next
    }
    /^ *$/ { closepre(); gap = 1; next }
    state == "desc" || indent($0) == 0 {
      closepre()
      # A paragraph of its own after a blank line or after an item.
      if (gap || !intext) print ".PP"
      print esc($0); gap = 0; intext = 1; next
    }
    { gap = 0; intext = 0 }
    kind == "items" {
      n = indent($0); text = substr($0, n + 1)
      isitem = (n == 2) || (n <= 6 && text ~ /^-/)
      if (isitem) {
        tag = text; body = ""
        if (match(text, /   *[^ ]/) && RSTART > 1) {
          tag = substr(text, 1, RSTART - 1); body = substr(text, RSTART + RLENGTH - 1)
        }
        print ".TP"; print ".B " esc(tag)
        if (body != "") print esc(body)
      } else {
        print esc(text)
      }
      next
    }
    {
      if (!pre) { print ".nf"; pre = 1 }
      print esc($0)
    }
    END {
      closepre()
      print ".SH \"SEE ALSO\""
      n = split("orvane orvane-cli orvane-slave mbpoll", others, " ")
      shown = 0
      for (i = 1; i <= n; i++) if (others[i] != self) list[++shown] = others[i]
      for (i = 1; i <= shown; i++) print ".BR " esc(list[i]) " (1)" (i < shown ? "," : "")
    }'
} | gzip -9 -n >"$out"

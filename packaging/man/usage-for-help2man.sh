#!/usr/bin/env bash
# usage-for-help2man.sh [--commands "CMD..."] PROGRAM ARG...: runs PROGRAM and
# passes its output on with the usage lines in the form help2man reads:
# "Usage:" and the first form on one line (a form's continuation lines joined
# to it), every further form on a line of its own beginning with "or:". The
# build runs help2man on a script named like the program that calls this one,
# so the page keeps the program's name.
#
# With --commands, the help (ARG --help) is followed by each command's
# (PROGRAM CMD --help), as a section of its own ("PROGRAM CMD") that begins
# with the command's first usage form, its "Options:" a subsection of it, so
# that the page has every option of every command.
set -euo pipefail
commands=""
if [ "${1:-}" = --commands ]; then
  commands=$2
  shift 2
fi
program=$1
shift
usage_form() {  # the usage lines of standard input in help2man's form
  awk -v name="$(basename "$program")" '
    BEGIN { in_usage = 0; line = "" }
    function flush() { if (line != "") print line; line = "" }
    !in_usage && /^[Uu]sage: / { in_usage = 1; line = "Usage: " substr($0, 8); next }
    in_usage && /^[[:space:]]*$/ { flush(); in_usage = 0; print; next }
    in_usage {
      text = $0
      sub(/^[[:space:]]+/, "", text)
      if (index(text, name " ") == 1 || text == name) {
        flush()
        line = "  or: " text
      } else {
        line = line " " text
      }
      next
    }
    { print }
    END { flush() }
  '
}
"$program" "$@" | usage_form
if [ -n "$commands" ] && [ "$*" = --help ]; then
  for command in $commands; do
    printf '\n*%s %s*\n\n' "$(basename "$program")" "$command"
    "$program" "$command" --help | usage_form |
      sed -e '/^  or: /d' -e "s/^Options:\$/Options of $command:/"
  done
fi

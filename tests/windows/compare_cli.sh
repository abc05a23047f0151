#!/usr/bin/env bash
# The Windows tesora-search against the Linux one on the same generated data
# set: the same searches (lists and --count, UTF-8 and --raw, Japanese words
# on the command line) must give the same bytes and the same exit status.
#
#   tests/windows/compare_cli.sh LINUX_BUILD WINDOWS_BUILD WORK_FOLDER
#
# Runs the Windows program through scripts/wine-run. The data set is made
# once by the Linux tesora-mkdata and kept in WORK_FOLDER/2026.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ ! -f "$work/2026/47.dat" ]; then
  # Planted words of characters the generator never uses, so that the
  # counts below are exact: 蛍雪 37 times, 鸚鵡 1500 times (past the limit).
  "$linux/tools/mkdata/tesora-mkdata" --quiet --size 8M --seed 11 --plant 蛍雪=37 \
    --plant 鸚鵡=1500 "$work/2026"
fi
chmod -R a+rX "$work"

sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }

failures=0
cases=0
# compare NAME ARGS...: "@WORD" in ARGS is a word given to the Linux program
# as Shift-JIS (for --raw) and to the Windows one as text.
compare() {
  local name=$1
  shift
  local largs=() wargs=() a
  for a in "$@"; do
    if [[ $a == @* ]]; then
      largs+=("$(sjis "${a#@}")")
      wargs+=("${a#@}")
    else
      largs+=("$a")
      wargs+=("$a")
    fi
  done
  local lout=$work/$name.linux wout=$work/$name.windows lrc=0 wrc=0
  (cd "$work" && "$linux/src/cli/tesora-search" "${largs[@]}" >"$lout" 2>"$lout.err") || lrc=$?
  (cd "$work" && "$root/scripts/wine-run" "$windows/src/cli/tesora-search.exe" "${wargs[@]}" \
    >"$wout" 2>"$wout.err") || wrc=$?
  cases=$((cases + 1))
  if [ "$lrc" -ne "$wrc" ] || ! cmp -s "$lout" "$wout" || [ ! -s "$lout" ]; then
    echo "compare_cli: $name differs: exit $lrc (Linux) and $wrc (Windows)," \
      "$(wc -c <"$lout") and $(wc -c <"$wout") bytes" >&2
    cmp "$lout" "$wout" >&2 || true
    head -c 300 "$wout.err" >&2
    failures=$((failures + 1))
  fi
}

compare raw_nationwide --raw --all @蛍雪
compare raw_limit --raw --all @鸚鵡
compare raw_two_words --raw --pref 13,27,47 @株式会社 @03-
compare raw_tokyo --raw --pref 東京 @山田
compare raw_count --raw --count --all @鸚鵡
compare raw_count_two --raw --count --pref 1,13,14 @田中 @－
compare utf8_nationwide --all 蛍雪
compare utf8_words --pref 大阪,京都 株式会社 山
compare utf8_count --count --all 佐藤
compare utf8_blank_boxes --pref 13 "" "" 千代田
compare utf8_threads --threads 3 --all 鸚鵡
compare utf8_jis_minus --count --all −  # U+2212, as an input method types －

echo "compare_cli: $cases searches, $((cases - failures)) the same, $failures differ"
[ "$failures" -eq 0 ]

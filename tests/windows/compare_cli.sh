#!/usr/bin/env bash
# The Windows tesora-search against the Linux one on the same generated data
# set: the same searches (lists and --count, text and --raw, Japanese words
# on the command line) must give the same bytes and the same exit status,
# but for the line ends of text: the Windows program writes text to a file
# or a pipe with CR LF, the Linux one with LF. The Windows text is in the
# console's code page, 932 here, as the Linux program's --encoding cp932 is;
# with --encoding utf-8 both write UTF-8. Some of the Windows runs write into
# a pipe (a Unix one, and one between two programs of cmd).
#
#   tests/windows/compare_cli.sh LINUX_BUILD WINDOWS_BUILD WORK_FOLDER
#
# Runs the Windows program through scripts/wine-run. The data set is made
# once by the Linux tesora-mkdata and kept in WORK_FOLDER/2026.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/wine-env.sh"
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
# as Shift-JIS (for --raw) and to the Windows one as text. A NAME that
# begins with text_ is a search whose text the Linux program writes with
# --encoding cp932, one that begins with utf8_ with --encoding utf-8 on both;
# the Linux text then gets CR LF line ends. A NAME that ends in _unix_pipe
# runs the Windows program into a Unix pipe, one in _cmd_pipe through cmd's
# "| more".
compare() {
  local name=$1
  shift
  local largs=() wargs=() a
  case $name in
    text_*) largs=(--encoding cp932) ;;
    utf8_*) largs=(--encoding utf-8) wargs=(--encoding utf-8) ;;
  esac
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
  if [[ $name != raw_* ]]; then
    sed 's/$/\r/' "$lout" >"$lout.crlf" && mv "$lout.crlf" "$lout"
  fi
  local exe=$windows/src/cli/tesora-search.exe
  case $name in
    *_unix_pipe)
      (cd "$work" && set -o pipefail && "$root/scripts/wine-run" "$exe" "${wargs[@]}" \
        2>"$wout.err" | cat >"$wout") || wrc=$?
      ;;
    *_cmd_pipe)
      # One command line for cmd, which takes it as it is: no argument here
      # holds a blank (Wine would quote the whole line's quotes once more).
      local line
      line="$(tesora_wine_dos_path "$exe") ${wargs[*]}"
      (cd "$work" && "$root/scripts/wine-run" cmd /c "$line | more" >"$wout" 2>"$wout.err") ||
        wrc=$?
      ;;
    *)
      (cd "$work" && "$root/scripts/wine-run" "$exe" "${wargs[@]}" >"$wout" 2>"$wout.err") ||
        wrc=$?
      ;;
  esac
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
compare text_nationwide --all 蛍雪
compare text_words --pref 大阪,京都 株式会社 山
compare text_count --count --all 佐藤
compare text_blank_boxes --pref 13 "" "" 千代田
compare text_threads --threads 3 --all 鸚鵡
compare text_jis_minus --count --all −  # U+2212, as an input method types －
compare text_limit_unix_pipe --all 鸚鵡
# more is a pager (a prompt after 24 lines), and Wine's breaks a character
# cut between two pieces it reads (4 KiB): a short result.
compare text_count_cmd_pipe --count --pref 北海道,13,大阪 山田
compare utf8_words --pref 大阪,京都 株式会社 山
compare utf8_limit_unix_pipe --all 鸚鵡

echo "compare_cli: $cases searches, $((cases - failures)) the same, $failures differ"
[ "$failures" -eq 0 ]

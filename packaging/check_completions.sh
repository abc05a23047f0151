#!/usr/bin/env bash
# Checks the shell completions a build made (build/packaging/completions):
#
#   check_completions.sh COMPLETIONS_DIR PROGRAM...
#
# Every command-line PROGRAM has one for bash, zsh and fish; each parses, and
# bash (with bash-completion) and fish complete a table of command lines as
# expected. Exits 0 on success, 1 with a message per failed check, 77 when
# bash-completion, zsh or fish is missing.
set -euo pipefail

dir=${1:?completions folder}
shift
programs=("$@")
bash_completion=/usr/share/bash-completion/bash_completion
for tool in zsh fish; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
[ -f "$bash_completion" ] || { echo "SKIP: bash-completion is not installed" >&2; exit 77; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for p in "${programs[@]}"; do
  for f in "bash/$p" "zsh/_$p" "fish/$p.fish"; do
    [ -f "$dir/$f" ] || fail "$p has no completion $f"
  done
  [ -f "$dir/bash/$p" ] && { bash -n "$dir/bash/$p" || fail "bash/$p does not parse"; }
  if [ -f "$dir/zsh/_$p" ]; then
    zsh -n "$dir/zsh/_$p" || fail "zsh/_$p does not parse"
    [ "$(head -n1 "$dir/zsh/_$p")" = "#compdef $p" ] || fail "zsh/_$p does not begin with #compdef $p"
  fi
  [ -f "$dir/fish/$p.fish" ] && { fish --no-execute "$dir/fish/$p.fish" || fail "fish/$p.fish does not parse"; }
done

# A folder to complete names in: a data-set folder and a settings file.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/2026" "$work/demo"
: >"$work/tesora.ini"
cd "$work"

# The cases: the command line up to the cursor, and what must be offered
# (every word of the list) or, with "!", what must not.
cases=(
  'tesora-search --p|--pref'
  'tesora-search --|--data --pref --all --from-settings --raw --count --threads --help'
  'tesora-search --pref 東|東京'
  'tesora-search --pref 東京,大|東京,大阪 東京,大分'
  'tesora-search --pref 北|北海道'
  'tesora-search --data |2026/ demo/ !tesora.ini'
  'tesora-search --from-settings tes|tesora.ini'
  'tesora-search -- --|!--pref'
  'tesora-mkdata --s|--seed --size'
  'tesora-mkdata --size |30M 3G'
  'tesora-mkdata |2026/ demo/ !tesora.ini'
  'tesora-data |import check sample'
  'tesora-data import --i|--input-encoding'
  'tesora-data import --|--replace --input-encoding --format --header --no-header --columns --pref-column --default-pref --separator --substitute --quiet --encoding --help'
  'tesora-data import --format |csv tsv lines'
  'tesora-data import --default-pref 東|東京'
  'tesora-data check |2026/ demo/ !tesora.ini'
  'tesora-data check --|--json --encoding'
  'tesora-data sample --size |30M 3G'
  'tesora-data sample --|--seed --size --plant --cr --quiet --encoding --help --version'
)

# bash: the completion function as bash-completion calls it.
bash_offers() {  # bash_offers PROGRAM LINE
  bash -c '
    source "$1"
    source "$2"
    line=$3
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    fn=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' _ "$bash_completion" "$dir/bash/$1" "$2"
}
# fish: complete -C lists "candidate<TAB>description".
fish_offers() {  # fish_offers PROGRAM LINE
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/fish/$1.fish" "$2" | cut -f1
}

for c in "${cases[@]}"; do
  line=${c%%|*}
  read -ra want <<<"${c#*|}"
  program=${line%% *}
  for shell in bash fish; do
    offered=$("${shell}_offers" "$program" "$line" 2>&1) || fail "$shell: '$line': $offered"
    for w in "${want[@]}"; do
      if [[ $w == !* ]]; then
        ! grep -qxF -- "${w#!}" <<<"$offered" || fail "$shell: '$line' offers ${w#!}"
      else
        # (bash offers folders with their slash only through readline)
        grep -qxF -- "$w" <<<"$offered" || grep -qxF -- "${w%/}" <<<"$offered" ||
          fail "$shell: '$line' does not offer $w (it offers: $(echo $offered))"
      fi
    done
  done
done

[ "$failures" = 0 ] || exit 1
echo "PASS: completions of ${programs[*]} for bash, zsh and fish"

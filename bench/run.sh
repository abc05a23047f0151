#!/usr/bin/env bash
# The scan's benchmark: generates (or reuses) a full-size data set and, in one
# run with the files in the page cache, times our search next to baselines
# measured over the same files:
#   - one memchr pass for a byte that occurs nowhere (single thread),
#   - ripgrep -F at -j1, -j2 and all cores, with and without --mmap,
#   - GNU grep -F with LC_ALL=C,
# for several searches at 1, 2 and all threads, and prints a Markdown table of
# medians, ratios and our peak RSS. Every tool writes to a regular file (grep
# tools stop at the first match when their output is /dev/null).
#
#   bench/run.sh [--size 3G] [--runs 5] [--out bench/RESULTS.md]
set -euo pipefail
cd "$(dirname "$0")/.."

size=3G
runs=5
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--size 3G] [--runs 5] [--out FILE]" >&2; exit 2 ;;
  esac
done

source scripts/deps.sh
tesora_install_packages ripgrep time
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(tesora_jobs)" --target tesora-search tesora-mkdata memchr_pass >/dev/null

search=build/src/cli/tesora-search
cores=$(nproc)
# A rare word planted on a known number of lines; the generator's own words
# never hold it.
rare=勅使河原
data=bench/out/bench-$size
if [ ! -f "$data/47.dat" ]; then
  build/tools/mkdata/tesora-mkdata --quiet --size "$size" --seed 1 --plant "$rare=200" "$data"
fi
files=("$data"/[0-4][0-9].dat)
bytes=$(cat "${files[@]}" | wc -c)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat "${files[@]}" >/dev/null  # into the page cache

# peak_rss CMD...: runs CMD once under GNU time; prints its peak RSS in KiB.
peak_rss() {
  /usr/bin/time -f '%M' -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || true
  tail -n 1 "$work/time"
}

# median CMD...: the median wall time in seconds of $runs runs after one
# warm-up run, and the largest peak RSS in KiB seen, as "SECONDS KIB".
median() {
  local t=() rss=0 i s e r
  "$@" >"$work/stdout" 2>"$work/stderr" || true
  for ((i = 0; i < runs; i++)); do
    s=$(date +%s%N)
    r=$(peak_rss "$@")
    e=$(date +%s%N)
    t+=("$(((e - s) / 1000))")
    [ -n "$r" ] && [ "$r" -gt "$rss" ] && rss=$r
  done
  local m
  m=$(printf '%s\n' "${t[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  echo "$(echo "scale=4; $m / 1000000" | bc) $rss"
}

ratio() { echo "scale=2; $1 / $2" | bc; }

threads_list=(1 2)
[ "$cores" -gt 2 ] && threads_list+=("$cores")
# A search without --threads (the single-threaded scan) runs once per case.
thread_flag() { echo "--threads $1"; }
if ! "$search" --help | grep -q -- '--threads'; then
  thread_flag() { :; }
fi

{
  echo "# Benchmark results"
  echo
  echo "$(date -u +%Y-%m-%d), $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')),"
  echo "data set \`$data\`: $bytes bytes in 47 files, page cache warm; median of $runs runs."
  echo
  read -r memchr _ < <(median build/bench/memchr_pass "$data")
  read -r grep_s _ < <(median env LC_ALL=C grep -F -c QZXWV "${files[@]}")
  echo "Baselines for a word that occurs nowhere (QZXWV):"
  echo
  echo "| baseline | threads | seconds | GB/s |"
  echo "|---|---|---|---|"
  echo "| memchr pass | 1 | $memchr | $(echo "scale=2; $bytes / $memchr / 1000000000" | bc) |"
  echo "| grep -F -c, LC_ALL=C | 1 | $grep_s | $(echo "scale=2; $bytes / $grep_s / 1000000000" | bc) |"
  declare -A rg_best
  for t in "${threads_list[@]}"; do
    read -r a _ < <(median rg -j"$t" -F -c QZXWV "${files[@]}")
    read -r b _ < <(median rg -j"$t" --mmap -F -c QZXWV "${files[@]}")
    echo "| rg -F -c | $t | $a | $(echo "scale=2; $bytes / $a / 1000000000" | bc) |"
    echo "| rg -F -c --mmap | $t | $b | $(echo "scale=2; $bytes / $b / 1000000000" | bc) |"
    rg_best[$t]=$(printf '%s\n%s\n' "$a" "$b" | sort -n | head -1)
  done
  echo
  echo "Our searches (\`tesora-search --all --raw\`, whole process; ratios against the baselines above at the same thread count):"
  echo
  echo "| search | words | threads | seconds | × memchr | × best rg | peak RSS MiB |"
  echo "|---|---|---|---|---|---|---|"
  declare -A result
  cases=(
    "nowhere|QZXWV"
    "rare word ($rare, 200 lines)|$rare"
    "common then rare|東京都 $rare"
    "six words|$rare 　 丁目 - 0 市"
    "1000 hits in the first file|北海道"
    "trail-byte look-alike|@"
  )
  for c in "${cases[@]}"; do
    name=${c%%|*}
    # --raw takes the words as Shift-JIS bytes, as the window holds them.
    read -r -a words <<<"$(printf '%s' "${c#*|}" | iconv -f UTF-8 -t CP932)"
    for t in "${threads_list[@]}"; do
      # shellcheck disable=SC2046
      read -r s rss < <(median "$search" $(thread_flag "$t") --data "$data" --all --raw -- "${words[@]}")
      result["$name/$t"]=$s
      echo "| $name | \`${c#*|}\` | $t | $s | $(ratio "$s" "$memchr") | $(ratio "$s" "${rg_best[$t]}") | $((rss / 1024)) |"
    done
  done
  echo
  echo "Ratios the goals name:"
  echo
  for t in "${threads_list[@]}"; do
    echo "- $t threads: six words / rare word alone = $(ratio "${result["six words/$t"]}" "${result["rare word ($rare, 200 lines)/$t"]}");" \
      "trail-byte look-alike / nowhere = $(ratio "${result["trail-byte look-alike/$t"]}" "${result["nowhere/$t"]}")"
  done
} | if [ -n "$out" ]; then tee "$out"; else cat; fi

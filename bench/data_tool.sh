#!/usr/bin/env bash
# The data tool's benchmark, with the input in the page cache:
#   - tesora-data import of a UTF-8 CSV of about SIZE (made once from a
#     generated set: its lines in UTF-8, the full-width blanks made commas,
#     LF line ends) against `iconv -f UTF-8 -t CP932` over the same file into
#     a file of the same folder, timed in turn, round after round, on one
#     core and on two (taskset); with peak RSS;
#   - tesora-data check of the generated set (Shift-JIS) against the search
#     for a word found nowhere (`tesora-search --all --count`) and a memchr
#     pass over the same files, in turn, on one core, two and all.
# The import's time includes forcing its files to the device (fsync), which
# iconv does not do; the table gives the time of `sync` after iconv apart.
# Before each timed run the outputs of the last are removed, untimed.
#
#   bench/data_tool.sh [--size 3G] [--runs 5] [--cpus 0,1] [--check-only] [--out bench/DATA-TOOL.md]
#
# --check-only: the check's part alone (no CSV is made or imported).
#
# Prints Markdown; the generated files stay in bench/out/.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

size=3G
runs=5
cpus=0,1
out=
check_only=false
usage="usage: bench/data_tool.sh [--size 3G] [--runs 5] [--cpus A,B] [--check-only] [--out FILE]"
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --check-only) check_only=true; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
cpu1=${cpus%%,*}

source scripts/deps.sh
tesora_install_packages time
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(tesora_jobs)" --target tesora-data tesora-search memchr_pass >/dev/null
data_tool=$PWD/build/tools/data/tesora-data
search=$PWD/build/src/cli/tesora-search
cores=$(nproc)

# The generated set whose lines in UTF-8 make the CSV: UTF-8 takes about 1.33
# times the bytes of Shift-JIS for this text, so the set is 3/4 of SIZE.
bytes_of() {  # bytes_of 3G: the number of bytes
  local n=${1%[KkMmGgTt]} unit=${1: -1}
  case $unit in
    K | k) echo $((n << 10)) ;; M | m) echo $((n << 20)) ;; G | g) echo $((n << 30)) ;;
    T | t) echo $((n << 40)) ;; *) echo "$1" ;;
  esac
}
want=$(bytes_of "$size")
set_dir=bench/out/data-tool-$size/2026
csv=bench/out/data-tool-$size.csv
if [ ! -f "$set_dir/47.dat" ]; then
  "$data_tool" sample --quiet --size "$((want * 3 / 4))" --seed 1 "$set_dir"
fi
if [ "$check_only" = false ] && [ ! -f "$csv" ]; then
  cat "$set_dir"/[0-4][0-9].dat | tr -d '\032' | iconv -f CP932 -t UTF-8 |
    sed 's/　/,/g; s/\r$//' >"$csv.part"
  mv "$csv.part" "$csv"
fi
set_bytes=$(cat "$set_dir"/[0-4][0-9].dat | wc -c)
if [ "$check_only" = false ]; then
  csv_bytes=$(stat -c %s "$csv")
  cat "$csv" >/dev/null  # into the page cache
fi
cat "$set_dir"/*.dat >/dev/null

work=$(mktemp -d "$PWD/bench/out/data-tool-work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# timed CMD...: one run's wall time in seconds and peak RSS in KiB, "S KIB".
timed() {
  local s e
  s=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || {
    echo "failed: $* ($(tail -n 3 "$work/stderr"))" >&2
    exit 1
  }
  e=$(date +%s%N)
  echo "$(echo "scale=3; ($e - $s) / 1000000000" | bc) $(tail -n 1 "$work/time")"
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ratio() { echo "scale=2; $1 / $2" | bc; }
pin() {
  case "$1" in
    1) echo "taskset -c $cpu1" ;;
    2) echo "taskset -c $cpus" ;;
    *) echo "" ;;
  esac
}
nthreads() { [ "$1" = all ] && echo "$cores" || echo "$1"; }

# import_round LEVEL: iconv, then sync, then the import;
# "ICONV ICONV_RSS SYNC IMPORT IMPORT_RSS".
import_round() {
  local -a p
  read -r -a p <<<"$(pin "$1")"
  rm -rf "$work/iconv.out" "$work/2026" "$work/2026.old"
  sync
  read -r a irss < <(timed "${p[@]}" iconv -f UTF-8 -t CP932 -o "$work/iconv.out" "$csv")
  read -r s _ < <(timed sync)
  rm -f "$work/iconv.out"
  sync
  read -r b rss < <(timed "${p[@]}" "$data_tool" import --quiet "$csv" "$work/2026")
  echo "$a $irss $s $b $rss"
}

{
  echo "# tesora-data: import and check"
  echo
  echo "$(date -u +%Y-%m-%d), $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')),"
  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); page cache warm; $runs rounds"
  echo "each, the commands of a round one after the other. One core: \`taskset -c $cpu1\`;"
  echo "two: \`taskset -c $cpus\`; all: not pinned."
  echo
  if [ "$check_only" = false ]; then
    echo "## Import"
    echo
    echo "\`$csv\`: $csv_bytes bytes of UTF-8 CSV ($(wc -l <"$csv") records). The import"
    echo "writes $set_bytes bytes into 47 files and forces them to the device; iconv"
    echo "writes the same text into one file and leaves it in the page cache (\`sync\` after it"
    echo "is timed apart)."
    echo
    echo "| cores | iconv s | sync after iconv s | import s | import / iconv | import / (iconv + sync) | iconv peak RSS MiB | import peak RSS MiB |"
    echo "|---|---|---|---|---|---|---|---|"
    for l in 1 2; do
      ic=() sy=() im=() r1=() r2=() rss_max=0 irss_max=0
      for ((i = 0; i < runs; i++)); do
        read -r a irss s b rss < <(import_round "$l")
        ic+=("$a") sy+=("$s") im+=("$b")
        r1+=("$(ratio "$b" "$a")") r2+=("$(echo "scale=4; $b / ($a + $s)" | bc)")
        [ "$rss" -gt "$rss_max" ] && rss_max=$rss
        [ "$irss" -gt "$irss_max" ] && irss_max=$irss
      done
      echo "| $(nthreads "$l") | $(median "${ic[@]}") | $(median "${sy[@]}") | $(median "${im[@]}") |" \
        "$(median "${r1[@]}") | $(echo "scale=2; $(median "${r2[@]}") / 1" | bc) |" \
        "$((irss_max / 1024)) | $((rss_max / 1024)) |"
    done
    echo
    echo "Ratios are the medians of the rounds' ratios."
    echo
  fi
  echo "## Check"
  echo
  echo "\`$set_dir\`: $set_bytes bytes in 47 Shift-JIS files. Against the search for a word"
  echo "found nowhere (\`tesora-search --all --count --threads N QZXWV\`) and one memchr pass over"
  echo "mmap on one core."
  echo
  echo "| cores | memchr pass s | search s | check s | check / search | check / memchr | check peak RSS MiB |"
  echo "|---|---|---|---|---|---|---|"
  for l in 1 2 all; do
    read -r -a p <<<"$(pin "$l")"
    t=$(nthreads "$l")
    me=() se=() ch=() r1=() r2=() rss_max=0
    for ((i = 0; i < runs; i++)); do
      read -r m _ < <(timed taskset -c "$cpu1" build/bench/memchr_pass "$set_dir")
      read -r s _ < <(timed "${p[@]}" "$search" --threads "$t" --data "$set_dir" --all --count QZXWV)
      read -r c rss < <(timed "${p[@]}" "$data_tool" check "$set_dir")
      me+=("$m") se+=("$s") ch+=("$c")
      r1+=("$(ratio "$c" "$s")") r2+=("$(ratio "$c" "$m")")
      [ "$rss" -gt "$rss_max" ] && rss_max=$rss
    done
    echo "| $t | $(median "${me[@]}") | $(median "${se[@]}") | $(median "${ch[@]}") |" \
      "$(median "${r1[@]}") | $(median "${r2[@]}") | $((rss_max / 1024)) |"
  done
} | if [ -n "$out" ]; then tee "$out"; else cat; fi

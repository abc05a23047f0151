#!/usr/bin/env bash
# A nationwide search for a word that occurs nowhere, over a generated data
# set, next to the baselines measured in the same run: one memchr pass over
# the same bytes, ripgrep -F -c, and GNU grep -F -c.
#
#   bench/nationwide.sh [SIZE]      # default 3G; the set is kept in bench/out/
#
# Prints the median wall time of 5 runs of each (files in the page cache after
# a first warm-up run) and the core count.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-3G}
word=QZXWV
source scripts/deps.sh
tesora_install_packages ripgrep
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(tesora_jobs)" --target tesora-search tesora-mkdata memchr_pass >/dev/null

data=bench/out/set-$size
if [ ! -f "$data/47.dat" ]; then
  build/tools/mkdata/tesora-mkdata --size "$size" --seed 1 "$data"
fi
files=("$data"/[0-4][0-9].dat)
bytes=$(cat "${files[@]}" | wc -c)

median() {  # median of the wall times of 5 runs of "$@", output discarded to a file
  local t=() i
  "$@" >bench/out/last.txt 2>&1 || true
  for i in 1 2 3 4 5; do
    local s e
    s=$(date +%s.%N)
    "$@" >bench/out/last.txt 2>&1 || true
    e=$(date +%s.%N)
    t+=("$(echo "$e - $s" | bc)")
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}

echo "data: $data, $bytes bytes, $(nproc) cores"
printf '%-28s %8s %8s\n' what seconds GB/s
row() {
  local name=$1; shift
  local s
  s=$(median "$@")
  printf '%-28s %8.3f %8.2f\n' "$name" "$s" "$(echo "$bytes / $s / 1000000000" | bc -l)"
}
row "memchr pass (1 thread)" build/bench/memchr_pass "$data"
row "rg -F -c" rg -F -c "$word" "${files[@]}"
row "rg -F -c -j1" rg -j1 -F -c "$word" "${files[@]}"
row "grep -F -c (LC_ALL=C)" env LC_ALL=C grep -F -c "$word" "${files[@]}"
row "tesora-search --all" build/src/cli/tesora-search --data "$data" --all --raw "$word"

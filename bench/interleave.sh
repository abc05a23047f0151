#!/usr/bin/env bash
# Times commands in turn, round after round, so that every command sees the
# same moments of a shared machine: for small differences (a build against
# the one before it, a setting against another) this says more than runs of
# one command after the other. Prints, per command, the median and the least
# wall time, and the median over the rounds of its time divided by the first
# command's in the same round (the first is the baseline, say rg or a memchr
# pass, or the earlier build).
#
#   bench/interleave.sh [--rounds 21] 'CMD1' 'CMD2' ...
#
# Each command is run by bash -c with its output thrown away; pin it with
# taskset inside the command (taskset -c 0,1 ...).
set -euo pipefail

rounds=21
if [ "${1:-}" = --rounds ]; then
  rounds=$2
  shift 2
fi
if [ $# -lt 1 ]; then
  echo "usage: bench/interleave.sh [--rounds N] 'CMD1' 'CMD2' ..." >&2
  exit 2
fi
cmds=("$@")
declare -A t
for ((r = 0; r < rounds; r++)); do
  for i in "${!cmds[@]}"; do
    s=$(date +%s%N)
    bash -c "${cmds[$i]}" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    t[$i,$r]=$(((e - s) / 1000))
  done
done

median() { sort -n | sed -n "$((rounds / 2 + 1))p"; }
echo "$(nproc) cores, $rounds rounds, load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| command | median s | least s | × the first (median of rounds) |"
echo "|---|---|---|---|"
for i in "${!cmds[@]}"; do
  times=() ratios=()
  for ((r = 0; r < rounds; r++)); do
    times+=("${t[$i,$r]}")
    ratios+=("$(echo "scale=4; ${t[$i,$r]} / ${t[0,$r]}" | bc)")
  done
  med=$(printf '%s\n' "${times[@]}" | median)
  least=$(printf '%s\n' "${times[@]}" | sort -n | head -1)
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  # shellcheck disable=SC2016 # the backquotes are Markdown
  printf '| `%s` | %.4f | %.4f | %.3f |\n' "${cmds[$i]}" "$(echo "$med / 1000000" | bc -l)" \
    "$(echo "$least / 1000000" | bc -l)" "$ratio"
done

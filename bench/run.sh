#!/usr/bin/env bash
# The scan's benchmark: generates (or reuses) a full-size data set and, in one
# run with the files in the page cache, times our search next to baselines
# measured over the same files:
#   - one memchr pass for a byte that occurs nowhere, over mmap and with
#     read() into a 256 KiB buffer (one thread),
#   - ripgrep -F at -j1, -j2 and all cores, with and without --mmap,
#   - GNU grep -F with LC_ALL=C,
# for several searches on one core (taskset), two cores (taskset) and all
# cores, with peak RSS; the searches for words found nowhere once more, each
# timed in turn with rg --mmap on as many cores, round after round (the load
# of a shared machine moves more between the baselines and a case measured a
# minute later than between two runs in a row); then data of unusual shapes
# against clean data (one core), and the window's search through the real Qt front end offscreen,
# from the answer to the nationwide box to the 検索完了 box, next to the
# command's time for the same search; then the window with result lines made
# of the search word (1000 lines of 3000 and of 32767 bytes): the time to the
# 検索完了 box and to scroll through the list, painted, next to the same list
# with one marked character a line. Prints Markdown: medians and ratios.
# The data shapes run on one core, two cores and all cores, with peak RSS,
# among them a file of NULs and a sparse file, and a sparse file of 1 GiB for
# the memory alone. Then the first search of the day: the files out of the
# system's cache before every run (bench/drop_cache), our search on one core,
# two cores and all cores in turns with `cat`, `rg -j1` and `rg` of the same
# files, round after round: medians, and per round our time over the best
# baseline's. Run under `taskset -c 0,1` it tells what a 2-core machine gets.
# Every tool writes to a regular file (grep tools stop at the first match
# when their output is /dev/null).
#
#   bench/run.sh [--size 3G] [--runs 5] [--cpus 0,1] [--out bench/RESULTS.md]
#                [--no-shapes] [--no-window] [--no-highlight] [--highlight-only]
#                [--shapes-only] [--no-cold] [--cold-only] [--bin DIR]
#
# --cpus names the two cores the one- and two-core cases are pinned to.
# --highlight-only runs the last section alone (no full-size data set).
# --shapes-only runs the data shapes alone (their lines come from the data set).
# --cold-only runs the cold-cache section alone.
# --bin takes tesora-search and tesora_window_bench from DIR instead of the
# fresh build (to measure an earlier build in a run of its own).
set -euo pipefail
# Bytes, not characters: the words pass through the shell in Shift-JIS.
export LC_ALL=C
cd "$(dirname "$0")/.."

size=3G
runs=5
out=
cpus=0,1
shapes=1
window=1
highlight=1
scan=1
cold=1
bin=
usage="usage: bench/run.sh [--size 3G] [--runs 5] [--cpus A,B] [--out FILE] [--no-shapes] [--no-window] [--no-highlight] [--highlight-only] [--shapes-only] [--no-cold] [--cold-only] [--bin DIR]"
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-shapes) shapes=0; shift ;;
    --no-window) window=0; shift ;;
    --no-highlight) highlight=0; shift ;;
    --highlight-only) scan=0; shapes=0; window=0; highlight=1; cold=0; shift ;;
    --shapes-only) scan=0; shapes=1; window=0; highlight=0; cold=0; shift ;;
    --no-cold) cold=0; shift ;;
    --cold-only) scan=0; shapes=0; window=0; highlight=0; cold=1; shift ;;
    --bin) bin=$(cd "$2" && pwd); shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
cpu1=${cpus%%,*}

source scripts/deps.sh
tesora_install_packages ripgrep time
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(tesora-search tesora-mkdata memchr_pass shape_data drop_cache)
[ "$window" = 1 ] || [ "$highlight" = 1 ] && targets+=(tesora_window_bench)
cmake --build build -j "$(tesora_jobs)" --target "${targets[@]}" >/dev/null

search=${bin:-$PWD/build/src/cli}/tesora-search
window_bench=${bin:-$PWD/build/bench}/tesora_window_bench
cores=$(nproc)
# A rare word planted on a known number of lines; the generator's own words
# never hold it.
rare=勅使河原
data=bench/out/bench-$size
if [ "$scan" = 1 ] || [ "$shapes" = 1 ] || [ "$cold" = 1 ]; then
  if [ ! -f "$data/47.dat" ]; then
    build/tools/mkdata/tesora-mkdata --quiet --size "$size" --seed 1 --plant "$rare=200" "$data"
  fi
  files=("$data"/[0-4][0-9].dat)
  bytes=$(cat "${files[@]}" | wc -c)
  cat "${files[@]}" >/dev/null  # into the page cache
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window looks for its data-set folder in the folder it starts in.
folder=$(sed -n 's/^TESORA_DATA_FOLDER:STRING=//p' build/CMakeCache.txt)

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

# wall_us CMD...: one run's wall time in microseconds.
wall_us() {
  local s e
  s=$(date +%s%N)
  "$@" >"$work/stdout" 2>"$work/stderr" || true
  e=$(date +%s%N)
  echo $(((e - s) / 1000))
}

# in_turn LEVEL WORDS...: our search for WORDS and `rg -F -c QZXWV --mmap` on
# as many cores, timed one after the other, $runs rounds after one of each;
# prints the median seconds of each and the median of the per-round ratios,
# as "OURS RG RATIO".
in_turn() {
  local l=$1 t ours=() theirs=() ratios=() i a b
  shift
  t=$(nthreads "$l")
  local -a pin_cmd rg_cmd ours_cmd
  read -r -a pin_cmd <<<"$(pin "$l")"
  rg_cmd=("${pin_cmd[@]}" rg -j"$t" --mmap -F -c QZXWV "${files[@]}")
  ours_cmd=("${pin_cmd[@]}" "$search" --threads "$t" --data "$data" --all --raw -- "$@")
  wall_us "${rg_cmd[@]}" >/dev/null
  wall_us "${ours_cmd[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    b=$(wall_us "${rg_cmd[@]}")
    a=$(wall_us "${ours_cmd[@]}")
    ours+=("$a")
    theirs+=("$b")
    ratios+=("$(echo "scale=4; $a / $b" | bc)")
  done
  local mid=$(((runs + 1) / 2))
  a=$(printf '%s\n' "${ours[@]}" | sort -n | sed -n "${mid}p")
  b=$(printf '%s\n' "${theirs[@]}" | sort -n | sed -n "${mid}p")
  echo "$(echo "scale=4; $a / 1000000" | bc) $(echo "scale=4; $b / 1000000" | bc)" \
    "$(echo "scale=2; $(printf '%s\n' "${ratios[@]}" | sort -n | sed -n "${mid}p") / 1" | bc)"
}
# shape_in_turn LEVEL DIR: the search on the clean shape and on DIR, timed
# one after the other on as many cores, $runs rounds after one of each;
# prints DIR's median seconds, the median of the rounds' ratios DIR / clean,
# and DIR's peak RSS in KiB (one more run).
shape_in_turn() {
  local l=$1 d=$2 t i a b times=() ratios=()
  t=$(nthreads "$l")
  local -a pin_cmd base cmd
  read -r -a pin_cmd <<<"$(pin "$l")"
  base=("${pin_cmd[@]}" "$search" --threads "$t" --data "$sdir/clean" --pref 1 --raw -- QZXWV)
  cmd=("${pin_cmd[@]}" "$search" --threads "$t" --data "$d" --pref 1 --raw -- QZXWV)
  wall_us "${base[@]}" >/dev/null
  wall_us "${cmd[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    a=$(wall_us "${base[@]}")
    b=$(wall_us "${cmd[@]}")
    times+=("$b")
    ratios+=("$(echo "scale=4; $b / $a" | bc)")
  done
  local mid=$(((runs + 1) / 2))
  b=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "${mid}p")
  echo "$(echo "scale=4; $b / 1000000" | bc)" \
    "$(echo "scale=2; $(printf '%s\n' "${ratios[@]}" | sort -n | sed -n "${mid}p") / 1" | bc)" \
    "$(peak_rss "${cmd[@]}")"
}
gbs() { echo "scale=2; $1 / $2 / 1000000000" | bc; }
# mid "A B C": the median of three numbers.
# shellcheck disable=SC2086
mid() { printf '%s\n' $1 | sort -n | sed -n 2p; }

# The three ways a case runs: one core, two cores (both pinned), all cores.
levels=(1 2 all)
pin() {
  case "$1" in
    1) echo "taskset -c $cpu1" ;;
    2) echo "taskset -c $cpus" ;;
    *) echo "" ;;
  esac
}
nthreads() { [ "$1" = all ] && echo "$cores" || echo "$1"; }

# sjis WORDS: the words in Shift-JIS, as --raw and the window take them.
sjis() { printf '%s' "$1" | iconv -f UTF-8 -t CP932; }

{
  echo "# Benchmark results"
  echo
  echo "$(date -u +%Y-%m-%d), $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')),"
  if [ "$scan" = 1 ] || [ "$cold" = 1 ]; then
    echo "data set \`$data\`: $bytes bytes in 47 files, page cache warm (but in the cold-cache"
    echo "section); median of $runs runs."
  fi
  echo "One core: \`taskset -c $cpu1\`; two cores: \`taskset -c $cpus\`; all: not pinned."
  echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg). Programs: \`${search#"$PWD"/}\`."
  echo
  if [ "$scan" = 1 ]; then
  # shellcheck disable=SC2046
  read -r memchr _ < <(median $(pin 1) build/bench/memchr_pass "$data")
  # shellcheck disable=SC2046
  read -r readpass _ < <(median $(pin 1) build/bench/memchr_pass --read 256K "$data")
  # shellcheck disable=SC2046
  read -r grep_s _ < <(median $(pin 1) env LC_ALL=C grep -F -c QZXWV "${files[@]}")
  echo "Baselines for a word that occurs nowhere (QZXWV):"
  echo
  echo "| baseline | cores | seconds | GB/s |"
  echo "|---|---|---|---|"
  echo "| memchr pass over mmap | 1 | $memchr | $(gbs "$bytes" "$memchr") |"
  echo "| read() into 256 KiB + memchr | 1 | $readpass | $(gbs "$bytes" "$readpass") |"
  echo "| grep -F -c, LC_ALL=C | 1 | $grep_s | $(gbs "$bytes" "$grep_s") |"
  declare -A rg_mmap rg_best
  for l in "${levels[@]}"; do
    t=$(nthreads "$l")
    # shellcheck disable=SC2046
    read -r a _ < <(median $(pin "$l") rg -j"$t" -F -c QZXWV "${files[@]}")
    # shellcheck disable=SC2046
    read -r b _ < <(median $(pin "$l") rg -j"$t" --mmap -F -c QZXWV "${files[@]}")
    echo "| rg -F -c -j$t | $t | $a | $(gbs "$bytes" "$a") |"
    echo "| rg -F -c -j$t --mmap | $t | $b | $(gbs "$bytes" "$b") |"
    rg_mmap[$l]=$b
    rg_best[$l]=$(printf '%s\n%s\n' "$a" "$b" | sort -n | head -1)
  done
  echo
  echo "Our searches (\`tesora-search --all --raw --threads N\`, whole process; ratios against the"
  echo "baselines above on as many cores):"
  echo
  echo "| search | words | cores | seconds | × memchr (1 core) | × rg --mmap | × best rg | peak RSS MiB |"
  echo "|---|---|---|---|---|---|---|---|"
  declare -A result
  max_rss=0
  cases=(
    "nowhere (ASCII)|QZXWV"
    "nowhere (kanji)|竜宮城"
    "nowhere (kana)|のんびり"
    "rare word ($rare, 200 lines)|$rare"
    "common then rare|東京都 $rare"
    "six words|$rare 　 丁目 - 0 市"
    "1000 hits in the first file|北海道"
    "hits in the last file|沖縄県"
    "trail-byte look-alike|@"
  )
  for c in "${cases[@]}"; do
    name=${c%%|*}
    read -r -a words <<<"$(sjis "${c#*|}")"
    for l in "${levels[@]}"; do
      # shellcheck disable=SC2046
      read -r s rss < <(median $(pin "$l") "$search" --threads "$(nthreads "$l")" --data "$data" --all --raw -- "${words[@]}")
      result["$name/$l"]=$s
      [ "$rss" -gt "$max_rss" ] && max_rss=$rss
      echo "| $name | \`${c#*|}\` | $(nthreads "$l") | $s | $(ratio "$s" "$memchr") | $(ratio "$s" "${rg_mmap[$l]}") | $(ratio "$s" "${rg_best[$l]}") | $((rss / 1024)) |"
    done
  done
  many=1024
  read -r _ rss_many < <(median "$search" --threads "$many" --data "$data" --all --raw -- QZXWV)
  echo
  echo "Ratios the goals name:"
  echo
  for l in "${levels[@]}"; do
    t=$(nthreads "$l")
    line="- $t core(s):"
    for n in "nowhere (ASCII)" "nowhere (kanji)" "nowhere (kana)"; do
      line+=" $n $(ratio "${result["$n/$l"]}" "${rg_mmap[$l]}") × rg --mmap, $(ratio "${result["$n/$l"]}" "${rg_best[$l]}") × best rg"
      [ "$l" = 1 ] && line+=", $(ratio "${result["$n/$l"]}" "$memchr") × memchr"
      line+=";"
    done
    line+=" six words / rare word alone = $(ratio "${result["six words/$l"]}" "${result["rare word ($rare, 200 lines)/$l"]}");"
    line+=" trail-byte look-alike / nowhere = $(ratio "${result["trail-byte look-alike/$l"]}" "${result["nowhere (ASCII)/$l"]}")"
    echo "$line"
  done
  echo "- peak RSS: at most $((max_rss / 1024)) MiB above; \`--threads $many\` $((rss_many / 1024)) MiB"

  echo
  echo "The words found nowhere again, each search timed in turn with \`rg -F -c -jN --mmap\` on"
  echo "as many cores, $runs rounds; medians, and the median of the rounds' ratios:"
  echo
  echo "| search | words | cores | seconds | rg --mmap seconds | × rg --mmap |"
  echo "|---|---|---|---|---|---|"
  for c in "nowhere (ASCII)|QZXWV" "nowhere (kanji)|竜宮城" "nowhere (kana)|のんびり"; do
    read -r -a words <<<"$(sjis "${c#*|}")"
    for l in "${levels[@]}"; do
      read -r a b r < <(in_turn "$l" "${words[@]}")
      echo "| ${c%%|*} | \`${c#*|}\` | $(nthreads "$l") | $a | $b | $r |"
    done
  done
  fi

  if [ "$shapes" = 1 ]; then
    # One file of 256 MiB per shape, made from the lines of the largest file.
    sdir=bench/out/shapes-$size
    src=$(ls -S "${files[@]}" | head -1)
    shape_list=(clean nul-line nul-some cr-only long-lines short empty two-byte near:QZXWV nuls sparse)
    for sh in "${shape_list[@]}"; do
      d=$sdir/${sh%%:*}
      if [ ! -f "$d/01.dat" ]; then
        mkdir -p "$d"
        build/bench/shape_data "$sh" "$src" 256M "$d/01.dat"
      fi
      cat "$d/01.dat" >/dev/null
    done
    # A sparse file of 1 GiB, for the memory a search holds of it.
    big=$sdir/sparse-1G
    if [ ! -f "$big/01.dat" ]; then
      mkdir -p "$big"
      build/bench/shape_data sparse "$src" 1G "$big/01.dat"
    fi
    # shellcheck disable=SC2046
    read -r smemchr _ < <(median $(pin 1) build/bench/memchr_pass "$sdir/clean")
    echo
    echo "Data shapes (one file of 256 MiB each, from the lines of \`$(basename "$src")\`; \`nuls\` holds"
    echo "NULs only, \`sparse\` is a file with a hole and nothing written; one core, two cores and all;"
    echo "the word QZXWV, found nowhere; \`--pref 1 --raw\`). Baseline: a memchr pass over the clean"
    echo "file's mapping, one core, $smemchr s."
    echo
    echo "Each shape is timed in turn with the clean file on as many cores, $runs rounds after one"
    echo "of each: its median seconds, and the median of the rounds' ratios."
    echo
    echo "| shape | cores | seconds | s/GiB | × clean | peak RSS MiB |"
    echo "|---|---|---|---|---|---|"
    declare -A worst
    for sh in "${shape_list[@]}"; do
      d=$sdir/${sh%%:*}
      sbytes=$(stat -c %s "$d/01.dat")
      for l in "${levels[@]}"; do
        t=$(nthreads "$l")
        read -r s r rss < <(shape_in_turn "$l" "$d")
        [ -z "${worst[$l]:-}" ] && worst[$l]=0
        per=$(echo "scale=3; $s * 1073741824 / $sbytes" | bc)
        [ "$(echo "$r > ${worst[$l]}" | bc)" = 1 ] && worst[$l]=$r
        echo "| $sh | $t | $s | $per | $r | $((rss / 1024)) |"
      done
    done
    echo
    echo "- slowest shape / clean = ${worst[1]} on one core, ${worst[2]} on two, ${worst[all]} on $cores"
    line="- a sparse file of 1 GiB: peak RSS"
    for l in "${levels[@]}"; do
      t=$(nthreads "$l")
      # shellcheck disable=SC2046
      read -r s rss < <(median $(pin "$l") "$search" --threads "$t" --data "$big" --pref 1 --raw -- QZXWV)
      line+=" $((rss / 1024)) MiB on $t core(s) ($s s);"
    done
    echo "${line%;}"
  fi

  if [ "$cold" = 1 ]; then
    # Each round drops the files from the cache before each command and
    # times it; our commands' peak RSS comes from the same runs.
    cold_names=(cat "rg -j1" "rg -j$cores" "ours, 1 core" "ours, 2 cores" "ours, $cores cores")
    cold_cmds=(
      "cat ${files[*]}"
      "rg -j1 -F -c QZXWV ${files[*]}"
      "rg -j$cores -F -c QZXWV ${files[*]}"
      "taskset -c $cpu1 $search --threads 1 --data $data --all --raw -- QZXWV"
      "taskset -c $cpus $search --threads 2 --data $data --all --raw -- QZXWV"
      "$search --threads $cores --data $data --all --raw -- QZXWV"
    )
    declare -A cold_t cold_rss
    for ((r = 0; r < runs; r++)); do
      for i in "${!cold_cmds[@]}"; do
        build/bench/drop_cache "${files[@]}" >&2
        # cat's output goes nowhere; the others' to a file, as above.
        o=$work/stdout
        [ "$i" = 0 ] && o=/dev/null
        s=$(date +%s%N)
        # shellcheck disable=SC2086 # the command's words
        /usr/bin/time -f '%M' -o "$work/time" ${cold_cmds[$i]} >"$o" 2>"$work/stderr" || true
        e=$(date +%s%N)
        cold_t[$i,$r]=$(((e - s) / 1000))
        cold_rss[$i,$r]=$(tail -n 1 "$work/time")
      done
    done
    mid=$(((runs + 1) / 2))
    echo
    echo "The first search of the day: the files dropped from the system's cache (\`bench/drop_cache\`)"
    echo "before every run; the baselines and our search for QZXWV (found nowhere) timed in turn, $runs"
    echo "rounds. × best: per round, the time over the best of \`cat\`, \`rg -j1\` and \`rg -j$cores\` in"
    echo "that round; its median. Load average now: $(cut -d' ' -f1-3 /proc/loadavg)."
    echo
    echo "| command | median s | least s | × best baseline | peak RSS MiB |"
    echo "|---|---|---|---|---|"
    for i in "${!cold_cmds[@]}"; do
      times=() ratios=() rss=0
      for ((r = 0; r < runs; r++)); do
        times+=("${cold_t[$i,$r]}")
        best=$(printf '%s\n' "${cold_t[0,$r]}" "${cold_t[1,$r]}" "${cold_t[2,$r]}" | sort -n | head -1)
        ratios+=("$(echo "scale=4; ${cold_t[$i,$r]} / $best" | bc)")
        [ "${cold_rss[$i,$r]}" -gt "$rss" ] && rss=${cold_rss[$i,$r]}
      done
      med=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "${mid}p")
      least=$(printf '%s\n' "${times[@]}" | sort -n | head -1)
      ratio=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n "${mid}p")
      echo "| ${cold_names[$i]} | $(echo "scale=3; $med / 1000000" | bc) | $(echo "scale=3; $least / 1000000" | bc) | $(echo "scale=2; $ratio / 1" | bc) | $((rss / 1024)) |"
    done
  fi

  if [ "$window" = 1 ]; then
    app=bench/out/app-$size
    mkdir -p "$app"
    ln -sfn "$PWD/$data" "$app/${folder:-2026}"
    echo
    echo "The window (\`tesora\`'s widgets, QT_QPA_PLATFORM=offscreen): from the answer to the nationwide"
    echo "box to the 検索完了 box, median of $runs searches after one, next to \`tesora-search\` (whole"
    echo "process) for the same search in the same run:"
    echo
    echo "| words | cores | window ms | command ms | window / command |"
    echo "|---|---|---|---|---|"
    for w in QZXWV 沖縄県; do
      for l in "${levels[@]}"; do
        # shellcheck disable=SC2046
        ms=$(cd "$app" && QT_QPA_PLATFORM=offscreen $(pin "$l") "$window_bench" "$runs" "$w" 2>/dev/null | sed -n 's/^median //p')
        # shellcheck disable=SC2046
        read -r s _ < <(median $(pin "$l") "$search" --threads "$(nthreads "$l")" --data "$data" --all --raw -- "$(sjis "$w")")
        cms=$(echo "scale=1; $s * 1000 / 1" | bc)
        echo "| \`$w\` | $(nthreads "$l") | $ms | $cms | $(ratio "$ms" "$cms") |"
      done
    done
  fi

  if [ "$highlight" = 1 ]; then
    # 1000 lines of the digit 1 followed by the word 山 up to the length (and
    # a last 1 when the length is even), in 01.dat; the other files empty.
    # Searching for 山 lists the lines with every character marked but the
    # first; searching for 1 lists the same lines with one mark each at their
    # start: the baseline, the list's own cost in the same run.
    word=$(sjis 山)
    echo
    echo "The window with result lines made of the word (\`tesora_window_bench --sweep\`, two cores,"
    echo "offscreen): from the answer to the 検索完了 box (median of $runs searches after one), then the"
    echo "list scrolled with each step painted: from the top to the bottom a page at a time, and along"
    echo "the first lines to their right end in at most 100 steps; the median of three such runs, taking"
    echo "turns with the same list with one marked character a line (the word \`1\`); and"
    echo "\`tesora-search --all --raw\` (whole process):"
    echo
    echo "| lines | word | box ms | × one mark | down steps | ms/step | × one mark | right steps | ms/step | × one mark | peak RSS MiB | command ms |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    for len in 3000 32767; do
      hdata=bench/out/highlight-$len
      if [ ! -f "$hdata/47.dat" ]; then
        mkdir -p "$hdata"
        printf -v line '%*s' $(((len - 1) / 2)) ''
        line="1${line// /$word}"
        [ "${#line}" -lt "$len" ] && line+=1
        for ((i = 0; i < 1000; i++)); do printf '%s\r\n' "$line"; done >"$hdata/01.dat"
        for i in $(seq 2 47); do : >"$hdata/$(printf %02d "$i").dat"; done
      fi
      happ=bench/out/app-highlight-$len
      mkdir -p "$happ"
      ln -sfn "$PWD/$hdata" "$happ/${folder:-2026}"
      # The two searches take turns, three times each, so that the machine's
      # load weighs on both alike; the medians of the three.
      declare -A hbox hdown hright hrss hsteps
      for w in 1 山; do hbox[$w]='' hdown[$w]='' hright[$w]='' hrss[$w]=0; done
      for ((rep = 0; rep < 3; rep++)); do
        for w in 1 山; do
          # shellcheck disable=SC2046
          (cd "$happ" && QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%M' -o "$work/time" \
            $(pin 2) "$window_bench" --sweep "$runs" "$w" >"$work/window" 2>/dev/null) || true
          read -r dn dms < <(sed -n 's/^sweep-down //p' "$work/window")
          read -r rn rms < <(sed -n 's/^sweep-right //p' "$work/window")
          hbox[$w]+="$(sed -n 's/^median //p' "$work/window") "
          hdown[$w]+="$(echo "scale=1; $dms / $dn" | bc) "
          hright[$w]+="$(echo "scale=1; $rms / $rn" | bc) "
          hsteps[$w]="$dn $rn"
          r=$(tail -n 1 "$work/time")
          [ "$r" -gt "${hrss[$w]}" ] && hrss[$w]=$r
        done
      done
      for w in 1 山; do
        ms=$(mid "${hbox[$w]}")
        dstep=$(mid "${hdown[$w]}")
        rstep=$(mid "${hright[$w]}")
        read -r dn rn <<<"${hsteps[$w]}"
        # shellcheck disable=SC2046
        read -r s _ < <(median $(pin 2) "$search" --threads 2 --data "$hdata" --all --raw -- "$(sjis "$w")")
        cms=$(echo "scale=1; $s * 1000 / 1" | bc)
        echo "| 1000 × $len bytes | \`$w\` | $ms | $(ratio "$ms" "$(mid "${hbox[1]}")") | $dn | $dstep | $(ratio "$dstep" "$(mid "${hdown[1]}")") | $rn | $rstep | $(ratio "$rstep" "$(mid "${hright[1]}")") | $((hrss[$w] / 1024)) | $cms |"
      done
    done
  fi
} | if [ -n "$out" ]; then tee "$out"; else cat; fi

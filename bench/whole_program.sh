#!/usr/bin/env bash
# Times both programs on their longest inputs against the same programs built with the plain
# scan, side by side on one processor: the two in turn, RUNS times each, and the medians of
# their user + system times. Windows programs (primetest.exe in BIN_DIR) run under Wine.
# Usage: bench/whole_program.sh [BIN_DIR [RUNS [CPU]]] (the bench preset's build/bench/bin, 7,
# processor 1).
set -euo pipefail
bin=${1:-build/bench/bin}
runs=${2:-7}
cpu=${3:-1}
suffix='' runner=()
if [ -e "$bin/primetest.exe" ]; then suffix=.exe runner=(wine); fi

seconds() {  # program, input line: user+system seconds of one run, to the millisecond
  local TIMEFORMAT='%3U %3S'
  { time taskset -c "$cpu" "${runner[@]}" "$1" <<<"$2"$'\n' >/dev/null 2>&1; } 2>&1 |
    awk '{ printf "%.3f\n", $1 + $2 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-12s %-11s %9s %9s %9s\n' program n plain shipped speed-up
for run in "primetest 2147483647" "perfecttest 2147483646"; do
  read -r program n <<<"$run"
  plain_times=() shipped_times=()
  for ((i = 0; i < runs; i++)); do
    plain_times+=("$(seconds "$bin/${program}_plain_scan$suffix" "$n")")
    shipped_times+=("$(seconds "$bin/$program$suffix" "$n")")
  done
  plain=$(printf '%s\n' "${plain_times[@]}" | median)
  shipped=$(printf '%s\n' "${shipped_times[@]}" | median)
  printf '%-12s %-11s %8ss %8ss %8.1fx\n' "$program" "$n" "$plain" "$shipped" \
    "$(awk -v a="$plain" -v b="$shipped" 'BEGIN { print a / b }')"
done

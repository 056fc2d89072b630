#!/usr/bin/env bash
# Times both programs on their longest inputs against the same programs built with the plain
# scan. Usage: bench/whole_program.sh BIN_DIR (the bench preset's build/bench/bin).
set -euo pipefail
bin=${1:-build/bench/bin}

seconds() {  # program, input line: user+system seconds of one run
  local out
  out=$( { /usr/bin/time -f '%U %S' "$1" <<<"$2"$'\n' >/dev/null; } 2>&1 | tail -n 1)
  awk '{ printf "%.3f", $1 + $2 }' <<<"$out"
}

printf '%-12s %-11s %9s %9s %9s\n' program n plain shipped speed-up
for run in "primetest 2147483647" "perfecttest 2147483646"; do
  read -r program n <<<"$run"
  plain=$(seconds "$bin/${program}_plain_scan" "$n")
  shipped=$(seconds "$bin/$program" "$n")
  printf '%-12s %-11s %8ss %8ss %8.1fx\n' "$program" "$n" "$plain" "$shipped" \
    "$(awk -v a="$plain" -v b="$shipped" 'BEGIN { print a / b }')"
done

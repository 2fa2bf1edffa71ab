#!/usr/bin/env bash
# Runs every fuzz target in a folder for a few seconds each, from its seeds, on a scratch corpus.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
dir=$1
seconds=$2
top=$(cd "$(dirname "$0")/.." && pwd)
passed=0
failed=0
for target in "$dir"/*_fuzz; do
  name=$(basename "$target" _fuzz)
  corpus=$(mktemp -d)
  seeds="$top/tests/fuzz/seeds/$name"
  [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/ 2>/dev/null || true
  log=$(mktemp)
  if "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      "$corpus" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "fuzz $name: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    failed=$((failed + 1))
    echo "fuzz $name: FAILED"
    tail -n 40 "$log"
  fi
  rm -rf "$corpus" "$log"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

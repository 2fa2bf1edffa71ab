#!/usr/bin/env bash
# Times `kelva-cli combine` against `cat` joining the same data, on a 512 MiB file split into
# 100M volumes and held in the page cache, and shows kelva-cli's peak memory for the combine.
# Both programs are also timed starting up: kelva-cli loads Qt Core and its libraries first.
#
#   bench/combine_bench.sh [PATH/TO/kelva-cli]
#
# Without a path a Release kelva-cli is built in $BUILD_DIR (default build/release).
# RUNS (default 10) sets the timed runs per command; TMPDIR where the files go (needs ~2 GiB).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
TARGET_RATIO=1.1
GOAL_RATIO=1.05

BIG=$WORK/file
SET=$WORK/set
SLICES=$WORK/slices
OUT=$WORK/out
echo "making the test files in $WORK"
head -c 512M /dev/urandom >"$BIG"
mkdir -p "$SET" "$SLICES" "$OUT"
"$KELVA" split -q -y -s 100M -n set -d "$SET" "$BIG"
# The same data as plain 100 MiB slices, for cat to join.
split -b 100M "$BIG" "$SLICES/x"
rm "$BIG"
# Into the page cache: the runs measure the tools, not the source disk.
cat "$SET"/* "$SLICES"/* >/dev/null

# Each run starts on an empty folder with the previous run's data written back.
PREPARE="rm -rf $OUT && mkdir $OUT && sync"
time_all kelva-cli "$KELVA combine -q -y -d $OUT $SET/set.s1" cat "cat $SLICES/x* >$OUT/file"
JOIN_KELVA=${MEDIAN[kelva-cli]} JOIN_KELVA_MEAN=${MEAN[kelva-cli]}
JOIN_CAT=${MEDIAN[cat]} JOIN_CAT_MEAN=${MEAN[cat]}
PREPARE=true
time_all kelva-cli "$KELVA --version" cat "cat --version"

echo
echo "512 MiB file in 100M volumes, $RUNS runs each"
printf '                     join: median     mean   start-up: median\n'
printf '  kelva-cli combine %10.3f s %8.3f s %12.3f s\n' "$JOIN_KELVA" "$JOIN_KELVA_MEAN" \
  "${MEDIAN[kelva-cli]}"
printf '  cat of the slices %10.3f s %8.3f s %12.3f s\n' "$JOIN_CAT" "$JOIN_CAT_MEAN" "${MEDIAN[cat]}"
ratio=$(ratio_of "$JOIN_KELVA" "$JOIN_CAT")
verdict=$(awk -v r="$ratio" -v t="$TARGET_RATIO" -v g="$GOAL_RATIO" \
  'BEGIN { print (r <= g ? "goal met" : r <= t ? "within target" : "ABOVE target") }')
echo "  ratio kelva/cat of the medians  $ratio (lower is better; target $TARGET_RATIO," \
  "goal $GOAL_RATIO: $verdict)"
PREPARE="rm -rf $OUT && mkdir $OUT && sync"
echo "kelva-cli combine peak memory (maximum resident set size)" \
  " $(peak_kib "$KELVA" combine -q -y -d "$OUT" "$SET/set.s1") KiB"

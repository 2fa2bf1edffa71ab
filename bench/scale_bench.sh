#!/usr/bin/env bash
# How the work grows with a set's number of files: `kelva-cli split` of 5 000 and 20 000 one-byte
# sources in one folder, `combine` and `test` of sets of 10 000 and 40 000 one-byte files. Four
# times the files should cost about four times the time: each ratio is held to at most 4.4.
#
#   bench/scale_bench.sh [PATH/TO/kelva-cli]
#
# Without a path a Release kelva-cli is built in $BUILD_DIR (default build/release).
# RUNS (default 3 here) sets the timed runs per command; TMPDIR where the files go.
set -euo pipefail
RUNS=${RUNS:-3}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
TARGET_RATIO=4.4

# make_files FOLDER COUNT: COUNT one-byte files named f0..f(COUNT-1).
make_files() {
  mkdir -p "$1"
  (cd "$1" && seq 0 $(($2 - 1)) | awk '{ f = "f" $1; printf "%c", 97 + $1 % 26 > f; close(f) }')
}

echo "making the test files in $WORK"
for count in 5000 20000 10000 40000; do
  make_files "$WORK/files$count" "$count"
done
# The sets to combine and test: one volume each, as a split of all their files writes them.
for count in 10000 40000; do
  "$KELVA" split -q -y -s 100M -n set -d "$WORK/set$count" "$WORK/files$count"/*
done

OUT=$WORK/out
PREPARE="rm -rf $OUT && mkdir $OUT"
time_all \
  split5000 "$KELVA split -q -y -s 100M -n set -d $OUT $WORK/files5000/*" \
  split20000 "$KELVA split -q -y -s 100M -n set -d $OUT $WORK/files20000/*" \
  combine10000 "$KELVA combine -q -y -d $OUT $WORK/set10000/set.s1" \
  combine40000 "$KELVA combine -q -y -d $OUT $WORK/set40000/set.s1" \
  test10000 "$KELVA test $WORK/set10000/set.s1" \
  test40000 "$KELVA test $WORK/set40000/set.s1"

echo
echo "one-byte files, $RUNS runs each (medians)"
verdicts=0
report() {  # NAME SMALL LARGE
  local small=${MEDIAN[$2]} large=${MEDIAN[$3]} ratio
  ratio=$(ratio_of "$large" "$small")
  local verdict
  verdict=$(awk -v r="$ratio" -v t="$TARGET_RATIO" 'BEGIN { print (r <= t ? "ok" : "ABOVE") }')
  [[ $verdict == ok ]] || verdicts=1
  printf '  %-8s %8.3f s %8.3f s   ratio %s (target %s: %s)\n' "$1" "$small" "$large" "$ratio" \
    "$TARGET_RATIO" "$verdict"
}
printf '                  1x          4x\n'
report split split5000 split20000
report combine combine10000 combine40000
report test test10000 test40000
exit "$verdicts"

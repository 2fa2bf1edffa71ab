#!/usr/bin/env bash
# Times a 512 MiB split run through kelva's window (offscreen: the main window, the confirmation
# dialog and the progress window, bench/window_split_bench.cpp) against the same split by
# kelva-cli, on a file held in the page cache. Both programs are also timed splitting a 1 KiB
# file: what that takes is the cost of starting the program (for the window, loading Qt's
# libraries), and the difference is the run itself.
#
#   bench/window_bench.sh [PATH/TO/kelva-cli [PATH/TO/window_split_bench]]
#
# Without paths both are built in Release in $BUILD_DIR (default build/release).
# RUNS (default 10) sets the timed runs per command; TMPDIR where the files go (needs ~1.1 GiB).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
TARGET_RATIO=1.1

if [[ $# -ge 2 ]]; then
  WINDOW=$(realpath "$2")
else
  cmake --build "$BUILD_DIR" -j2 --target window_split_bench >/dev/null
  WINDOW=$BUILD_DIR/bench/window_split_bench
fi
[[ -x $WINDOW ]] || { echo "no window_split_bench at $WINDOW" >&2; exit 1; }

BIG=$WORK/big.bin
TINY=$WORK/tiny.bin
OUT=$WORK/out
echo "making the test files in $WORK"
head -c 512M /dev/urandom >"$BIG"
head -c 1K /dev/urandom >"$TINY"
cat "$BIG" >/dev/null
mkdir -p "$OUT"

PREPARE="rm -rf $OUT && mkdir $OUT && sync"
time_two window "$WINDOW 100M $OUT $TINY" kelva-cli "$KELVA split -q -y -s 100M -d $OUT $TINY"
START_WINDOW=$MEDIAN1
START_CLI=$MEDIAN2
time_two window "$WINDOW 100M $OUT $BIG" kelva-cli "$KELVA split -q -y -s 100M -d $OUT $BIG"

RUN_WINDOW=$(awk -v a="$MEDIAN1" -v b="$START_WINDOW" 'BEGIN { printf "%.3f", a - b }')
RUN_CLI=$(awk -v a="$MEDIAN2" -v b="$START_CLI" 'BEGIN { printf "%.3f", a - b }')
ratio=$(ratio_of "$RUN_WINDOW" "$RUN_CLI")
verdict=$(awk -v r="$ratio" -v t="$TARGET_RATIO" 'BEGIN { print (r <= t ? "within" : "ABOVE") }')

echo
echo "512 MiB file, 100M volumes, $RUNS runs each"
printf '  (medians)           whole program   start (1 KiB file)   the run\n'
printf '  through the window  %9.3f s      %9.3f s        %7.3f s\n' "$MEDIAN1" "$START_WINDOW" \
  "$RUN_WINDOW"
printf '  kelva-cli split     %9.3f s      %9.3f s        %7.3f s\n' "$MEDIAN2" "$START_CLI" \
  "$RUN_CLI"
echo "  ratio window/cli, whole programs  $(ratio_of "$MEDIAN1" "$MEDIAN2")"
echo "  ratio window/cli, the run         $ratio (lower is better; target $TARGET_RATIO or below:" \
  "$verdict)"

#!/usr/bin/env bash
# Times a 512 MiB split run through kelva's window (offscreen: the main window, the confirmation
# dialog and the progress window, bench/window_split_bench.cpp) against the same split by
# kelva-cli, on a file held in the page cache.
#
#   bench/window_bench.sh [PATH/TO/kelva-cli [PATH/TO/window_split_bench]]
#
# Without paths both are built in Release in $BUILD_DIR (default build/release).
# RUNS (default 5) sets the timed runs per command; TMPDIR where the files go (needs ~1.1 GiB).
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
OUT=$WORK/out
echo "making the test file in $WORK"
head -c 512M /dev/urandom >"$BIG"
cat "$BIG" >/dev/null
mkdir -p "$OUT"

PREPARE="rm -rf $OUT && mkdir $OUT && sync"
time_two window "$WINDOW 100M $OUT $BIG" kelva-cli "$KELVA split -q -y -s 100M -d $OUT $BIG"

echo
echo "512 MiB file, 100M volumes, $RUNS runs each"
printf '  through the window  mean %8.3f s\n' "$MEAN1"
printf '  kelva-cli split     mean %8.3f s\n' "$MEAN2"
ratio=$(awk -v w="$MEAN1" -v c="$MEAN2" 'BEGIN { printf "%.2f", w / c }')
verdict=$(awk -v r="$ratio" -v t="$TARGET_RATIO" 'BEGIN { print (r <= t ? "within" : "ABOVE") }')
echo "  ratio window/cli    $ratio (lower is better; target $TARGET_RATIO or below: $verdict)"

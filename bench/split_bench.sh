#!/usr/bin/env bash
# Times `kelva-cli split` against coreutils `split` on a 512 MiB file held in the page cache, and
# shows kelva-cli's peak memory for a 512 MiB and a 64 MiB file (it must not grow with the file).
#
#   bench/split_bench.sh [PATH/TO/kelva-cli]
#
# Without a path a Release kelva-cli is built in $BUILD_DIR (default build/release).
# RUNS (default 10) sets the timed runs per command; TMPDIR where the files go (needs ~1.2 GiB).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
TARGET_RATIO=1.0

BIG=$WORK/big.bin
SMALL=$WORK/small.bin
OUT=$WORK/out
echo "making the test files in $WORK"
head -c 512M /dev/urandom >"$BIG"
head -c 64M /dev/urandom >"$SMALL"
# Into the page cache: the runs measure the tools, not the source disk.
cat "$BIG" "$SMALL" >/dev/null
mkdir -p "$OUT"

# Each run starts on an empty folder with the previous run's data written back.
PREPARE="rm -rf $OUT && mkdir $OUT && sync"
time_two kelva-cli "$KELVA split -q -y -s 100M -d $OUT $BIG" split "split -b 100M $BIG $OUT/x"

echo
echo "512 MiB file, 100M volumes, $RUNS runs each"
printf '                   median     mean\n'
printf '  kelva-cli split  %7.3f s  %7.3f s\n' "$MEDIAN1" "$MEAN1"
printf '  coreutils split  %7.3f s  %7.3f s\n' "$MEDIAN2" "$MEAN2"
ratio=$(ratio_of "$MEDIAN1" "$MEDIAN2")
verdict=$(awk -v r="$ratio" -v t="$TARGET_RATIO" 'BEGIN { print (r <= t ? "within" : "ABOVE") }')
echo "  ratio kelva/split of the medians  $ratio (lower is better; target $TARGET_RATIO or below:" \
  "$verdict)"
echo "kelva-cli peak memory (maximum resident set size)"
echo "  512 MiB file  $(peak_kib "$KELVA" split -q -y -s 100M -d "$OUT" "$BIG") KiB"
echo "  64 MiB file   $(peak_kib "$KELVA" split -q -y -s 100M -d "$OUT" "$SMALL") KiB"

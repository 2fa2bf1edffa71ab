#!/usr/bin/env bash
# Parity files: what they cost a split and what a repair costs a combine, and how they compare
# with par2 (Debian package par2) on the same data with the same redundancy. A 512 MiB file split
# into 50M volumes, held in the page cache; peak memory of a split with parity and of a repair.
#
#   bench/parity_bench.sh [PATH/TO/kelva-cli]
#
# Without a path a Release kelva-cli is built in $BUILD_DIR (default build/release).
# RUNS (default 10) sets the timed runs per command; TMPDIR where the files go (needs ~3 GiB).
# PAR2_MIB (default 128) is the size par2 is timed on (it takes seconds per 100 MiB), and the
# size the kelva-cli runs it is compared with are made on.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SPLIT_TARGET=1.3 SPLIT_GOAL=1.15 REPAIR_TARGET=1.3 PAR2_TARGET=50
PAR2_MIB=${PAR2_MIB:-128}

BIG=$WORK/file
PLAIN=$WORK/plain
WITH=$WORK/with
OUT=$WORK/out
echo "making the test files in $WORK"
head -c 512M /dev/urandom >"$BIG"
cat "$BIG" >/dev/null

PREPARE="rm -rf $PLAIN $WITH && mkdir $PLAIN $WITH && sync"
time_all plain "$KELVA split -q -y -s 50M -n set -d $PLAIN $BIG" \
  parity "$KELVA split -q -y -s 50M -n set --parity 10% -d $WITH $BIG"
SPLIT_PLAIN=${MEDIAN[plain]} SPLIT_PARITY=${MEDIAN[parity]}
split_peak=$(peak_kib "$KELVA" split -q -y -s 50M -n set --parity 10% -d "$WITH" "$BIG")
plain_peak=$(peak_kib "$KELVA" split -q -y -s 50M -n set -d "$PLAIN" "$BIG")

# The set with its parity, once more; the combines read it from the page cache.
rm -rf "$WITH" && mkdir "$WITH"
"$KELVA" split -q -y -s 50M -n set --parity 10% -d "$WITH" "$BIG"
cat "$WITH"/* >/dev/null
mv "$WITH/set.s3" "$WORK/set.s3.kept"
LOST="$WITH/set.s3"
PREPARE="rm -rf $OUT && mkdir $OUT && sync"
time_all repair "$KELVA combine -q -y -d $OUT $WITH/set.s1" \
  whole "cp $WORK/set.s3.kept $LOST && $KELVA combine -q -y -d $OUT $WITH/set.s1; rm $LOST"
REPAIR=${MEDIAN[repair]}
# The whole set's combine without the copy it was timed with.
PREPARE="rm -rf $OUT && mkdir $OUT && cp $WORK/set.s3.kept $LOST && sync"
time_all whole "$KELVA combine -q -y -d $OUT $WITH/set.s1"
WHOLE=${MEDIAN[whole]}
rm -f "$LOST"
PREPARE="rm -rf $OUT && mkdir $OUT && sync"
repair_peak=$(peak_kib "$KELVA" combine -q -y -d "$OUT" "$WITH/set.s1")

echo
echo "512 MiB file in 50M volumes (11 volumes, 10 % parity: 2 parity files), $RUNS runs each"
printf '  split without parity      %8.3f s  (peak %s KiB)\n' "$SPLIT_PLAIN" "$plain_peak"
printf '  split with 10 %% parity    %8.3f s  (peak %s KiB)\n' "$SPLIT_PARITY" "$split_peak"
printf '  combine of the whole set  %8.3f s\n' "$WHOLE"
printf '  combine, 1 volume lost    %8.3f s  (peak %s KiB)\n' "$REPAIR" "$repair_peak"
verdict() {
  awk -v r="$1" -v t="$2" -v g="${3:-$2}" \
    'BEGIN { print (r <= g ? "goal met" : r <= t ? "within target" : "ABOVE target") }'
}
ratio=$(ratio_of "$SPLIT_PARITY" "$SPLIT_PLAIN")
echo "  split with parity / without: $ratio (target $SPLIT_TARGET, goal $SPLIT_GOAL:" \
  "$(verdict "$ratio" "$SPLIT_TARGET" "$SPLIT_GOAL"))"
ratio=$(ratio_of "$REPAIR" "$WHOLE")
echo "  combine repairing / whole:   $ratio (target $REPAIR_TARGET:" \
  "$(verdict "$ratio" "$REPAIR_TARGET"))"

if ! command -v par2 >/dev/null; then
  echo "par2 is missing (apt-get install par2): no comparison with it"
  exit 0
fi
SMALL=$WORK/small
PAR=$WORK/par
rm -rf "$WITH" "$PLAIN" "$OUT"
head -c "${PAR2_MIB}M" "$BIG" >"$SMALL"
rm "$BIG"
mkdir -p "$PAR" "$WITH"
cat "$SMALL" >/dev/null
RUNS_SAVED=$RUNS
RUNS=3  # par2 takes seconds a run
PREPARE="rm -rf $PAR $WITH && mkdir $PAR $WITH && cp $SMALL $PAR/file && sync"
time_all par2 "par2 create -q -q -r10 $PAR/file.par2 $PAR/file" \
  kelva "$KELVA split -q -y -s $((PAR2_MIB / 10))M -n set --parity 10% -d $WITH $SMALL"
CREATE_PAR2=${MEDIAN[par2]} CREATE_KELVA=${MEDIAN[kelva]}
# Repairs of one lost tenth: par2 mends the file, kelva-cli rebuilds the lost volume.
bash -c "$PREPARE"
par2 create -q -q -r10 "$PAR/file.par2" "$PAR/file"
"$KELVA" split -q -y -s "$((PAR2_MIB / 10))M" -n set --parity 10% -d "$WITH" "$SMALL"
cp "$PAR/file" "$WORK/file.kept"
cp "$WITH/set.s2" "$WORK/s2.kept"
PREPARE="cp $WORK/file.kept $PAR/file && dd if=/dev/zero of=$PAR/file bs=1M count=$((PAR2_MIB / 10)) \
  seek=$((PAR2_MIB / 10)) conv=notrunc status=none && rm -f $WITH/set.s2 && sync"
time_all par2 "par2 repair -q -q $PAR/file.par2" kelva "$KELVA repair -q $WITH/set.s1"
REPAIR_PAR2=${MEDIAN[par2]} REPAIR_KELVA=${MEDIAN[kelva]}
RUNS=$RUNS_SAVED
echo
echo "par2 against kelva-cli on ${PAR2_MIB} MiB with 10 % redundancy, medians"
printf '  par2 create  %8.3f s   kelva-cli split --parity 10%%  %8.3f s  (%sx faster)\n' \
  "$CREATE_PAR2" "$CREATE_KELVA" "$(ratio_of "$CREATE_PAR2" "$CREATE_KELVA")"
printf '  par2 repair  %8.3f s   kelva-cli repair               %8.3f s  (%sx faster)\n' \
  "$REPAIR_PAR2" "$REPAIR_KELVA" "$(ratio_of "$REPAIR_PAR2" "$REPAIR_KELVA")"
echo "  target: at least ${PAR2_TARGET}x faster each"

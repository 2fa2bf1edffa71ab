#!/usr/bin/env bash
# Times `kelva-cli combine` against `cat` joining the same data, on a 512 MiB file split into
# 100M volumes and held in the page cache, and shows kelva-cli's peak memory for the combine.
#
#   bench/combine_bench.sh [PATH/TO/kelva-cli]
#
# Without a path a Release kelva-cli is built in $BUILD_DIR (default build/release).
# RUNS (default 5) sets the timed runs per command; TMPDIR where the files go (needs ~2 GiB).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
RUNS=${RUNS:-5}
TARGET_RATIO=1.5
GOAL_RATIO=1.2

if [[ $# -ge 1 ]]; then
  KELVA=$(realpath "$1")
else
  generator=()
  if [[ ! -f $BUILD_DIR/CMakeCache.txt ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S "$ROOT" -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DKELVA_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target kelva-cli
  KELVA=$BUILD_DIR/bin/kelva-cli
fi
[[ -x $KELVA ]] || { echo "no kelva-cli at $KELVA" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelva-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Stored options and file-type registration stay in the scratch folder, not the user's.
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data HOME=$WORK/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME"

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

KELVA_CMD="$KELVA combine -q -y -d $OUT $SET/set.s1"
CAT_CMD="cat $SLICES/x* >$OUT/file"
# Each run starts on an empty folder with the previous run's data written back.
PREPARE="rm -rf $OUT && mkdir $OUT && sync"

# Prints the mean seconds of the command over $RUNS runs (after one warm-up run), $PREPARE before
# each.
mean_of() {
  local TIMEFORMAT=%R log=$WORK/times.txt i
  : >"$log"
  bash -c "$PREPARE"
  bash -c "$1" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    bash -c "$PREPARE"
    { time bash -c "$1" >/dev/null; } 2>>"$log"
  done
  awk '{ s += $1 } END { printf "%.3f", s / NR }' "$log"
}

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs "$RUNS" --prepare "$PREPARE" --export-csv "$WORK/times.csv" \
    -n kelva-cli "$KELVA_CMD" -n cat "$CAT_CMD"
  kelva_mean=$(awk -F, '$1 == "kelva-cli" { printf "%.3f", $2 }' "$WORK/times.csv")
  cat_mean=$(awk -F, '$1 == "cat" { printf "%.3f", $2 }' "$WORK/times.csv")
else
  echo "hyperfine is missing (install it with: apt-get install hyperfine);" \
    "timing with bash's time instead"
  kelva_mean=$(mean_of "$KELVA_CMD")
  cat_mean=$(mean_of "$CAT_CMD")
fi

echo
echo "512 MiB file in 100M volumes, $RUNS runs each"
printf '  kelva-cli combine  mean %8.3f s\n' "$kelva_mean"
printf '  cat of the slices  mean %8.3f s\n' "$cat_mean"
ratio=$(awk -v k="$kelva_mean" -v c="$cat_mean" 'BEGIN { printf "%.2f", k / c }')
verdict=$(awk -v r="$ratio" -v t="$TARGET_RATIO" -v g="$GOAL_RATIO" \
  'BEGIN { print (r <= g ? "goal met" : r <= t ? "within target" : "ABOVE target") }')
echo "  ratio kelva/cat  $ratio (lower is better; target $TARGET_RATIO, goal $GOAL_RATIO: $verdict)"
if [[ -x /usr/bin/time ]]; then
  bash -c "$PREPARE"
  peak=$(/usr/bin/time -v "$KELVA" combine -q -y -d "$OUT" "$SET/set.s1" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
  echo "kelva-cli combine peak memory (maximum resident set size)  $peak KiB"
else
  echo "no /usr/bin/time (apt-get install time): peak memory not measured"
fi

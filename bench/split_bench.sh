#!/usr/bin/env bash
# Times `kelva-cli split` against coreutils `split` on a 512 MiB file held in the page cache, and
# shows kelva-cli's peak memory for a 512 MiB and a 64 MiB file (it must not grow with the file).
#
#   bench/split_bench.sh [PATH/TO/kelva-cli]
#
# Without a path a Release kelva-cli is built in $BUILD_DIR (default build/release).
# RUNS (default 5) sets the timed runs per command; TMPDIR where the files go (needs ~1.2 GiB).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
RUNS=${RUNS:-5}
TARGET_RATIO=1.5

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

BIG=$WORK/big.bin
SMALL=$WORK/small.bin
OUT=$WORK/out
echo "making the test files in $WORK"
head -c 512M /dev/urandom >"$BIG"
head -c 64M /dev/urandom >"$SMALL"
# Into the page cache: the runs measure the tools, not the source disk.
cat "$BIG" "$SMALL" >/dev/null
mkdir -p "$OUT"

KELVA_CMD="$KELVA split -q -y -s 100M -d $OUT $BIG"
SPLIT_CMD="split -b 100M $BIG $OUT/x"
# Each run starts on an empty folder with the previous run's data written back.
PREPARE="rm -rf $OUT && mkdir $OUT && sync"

# Prints the mean seconds of "$@" over $RUNS runs (after one warm-up run), $PREPARE before each.
mean_of() {
  local TIMEFORMAT=%R log=$WORK/times.txt i
  : >"$log"
  bash -c "$PREPARE"
  "$@" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    bash -c "$PREPARE"
    { time "$@" >/dev/null; } 2>>"$log"
  done
  awk '{ s += $1 } END { printf "%.3f", s / NR }' "$log"
}

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs "$RUNS" --prepare "$PREPARE" --export-csv "$WORK/times.csv" \
    -n kelva-cli "$KELVA_CMD" -n split "$SPLIT_CMD"
  kelva_mean=$(awk -F, '$1 == "kelva-cli" { printf "%.3f", $2 }' "$WORK/times.csv")
  split_mean=$(awk -F, '$1 == "split" { printf "%.3f", $2 }' "$WORK/times.csv")
else
  echo "hyperfine is missing (install it with: apt-get install hyperfine);" \
    "timing with bash's time instead"
  read -ra kelva_words <<<"$KELVA_CMD"
  read -ra split_words <<<"$SPLIT_CMD"
  kelva_mean=$(mean_of "${kelva_words[@]}")
  split_mean=$(mean_of "${split_words[@]}")
fi

peak_kib() {
  bash -c "$PREPARE"
  /usr/bin/time -v "$KELVA" split -q -y -s 100M -d "$OUT" "$1" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}

echo
echo "512 MiB file, 100M volumes, $RUNS runs each"
printf '  kelva-cli split  mean %8.3f s\n' "$kelva_mean"
printf '  coreutils split  mean %8.3f s\n' "$split_mean"
ratio=$(awk -v k="$kelva_mean" -v s="$split_mean" 'BEGIN { printf "%.2f", k / s }')
verdict=$(awk -v r="$ratio" -v t="$TARGET_RATIO" 'BEGIN { print (r <= t ? "within" : "ABOVE") }')
echo "  ratio kelva/split  $ratio (lower is better; target $TARGET_RATIO or below: $verdict)"
if [[ -x /usr/bin/time ]]; then
  echo "kelva-cli peak memory (maximum resident set size)"
  echo "  512 MiB file  $(peak_kib "$BIG") KiB"
  echo "  64 MiB file   $(peak_kib "$SMALL") KiB"
else
  echo "no /usr/bin/time (apt-get install time): peak memory not measured"
fi

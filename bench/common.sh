# What the whole-program benchmarks share; sourced by bench/*_bench.sh.
#
# Sets ROOT, RUNS, KELVA (the kelva-cli given as $1, or a Release build in $BUILD_DIR) and WORK (a
# scratch folder removed on exit, which also holds the stored options and file-type registrations
# of the runs), and defines time_all, time_two, ratio_of and peak_kib.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/release}
RUNS=${RUNS:-10}

if [[ $# -ge 1 ]]; then
  KELVA=$(realpath "$1")
else
  generator=()
  if [[ ! -f $BUILD_DIR/CMakeCache.txt ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S "$ROOT" -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DKELVA_TESTS=OFF -DKELVA_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target kelva-cli
  KELVA=$BUILD_DIR/bin/kelva-cli
fi
[[ -x $KELVA ]] || { echo "no kelva-cli at $KELVA" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelva-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data HOME=$WORK/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME"

# Prints "MEAN MEDIAN" (seconds) of the shell command $1 over $RUNS runs (after one warm-up run),
# the shell command $PREPARE before each.
stats_of() {
  local TIMEFORMAT=%R log=$WORK/times.txt i
  : >"$log"
  bash -c "$PREPARE"
  bash -c "$1" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    bash -c "$PREPARE"
    { time bash -c "$1" >/dev/null; } 2>>"$log"
  done
  sort -n "$log" | awk '{ t[NR] = $1; s += $1 }
    END { printf "%.3f %.3f\n", s / NR, NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# time_all NAME COMMAND [NAME COMMAND]...: sets MEAN[NAME] and MEDIAN[NAME] (seconds) of each
# command, with hyperfine when it is there, $PREPARE before every run. The medians are what the
# ratios go by: on this shared machine a single run can take several times as long as the others
# (a neighbour's slow spell), and one such run moves a mean of a few runs by more than the
# differences measured.
declare -A MEAN MEDIAN
time_all() {
  if command -v hyperfine >/dev/null; then
    local arguments=() name mean median
    while (($# >= 2)); do
      arguments+=(-n "$1" "$2")
      shift 2
    done
    hyperfine --warmup 1 --runs "$RUNS" --prepare "$PREPARE" --export-csv "$WORK/times.csv" \
      "${arguments[@]}"
    while IFS=, read -r name mean median; do
      MEAN[$name]=$mean
      MEDIAN[$name]=$median
    done < <(awk -F, 'NR > 1 { printf "%s,%.3f,%.3f\n", $1, $2, $4 }' "$WORK/times.csv")
  else
    echo "hyperfine is missing (install it with: apt-get install hyperfine);" \
      "timing with bash's time instead"
    while (($# >= 2)); do
      read -r "MEAN[$1]" "MEDIAN[$1]" < <(stats_of "$2")
      shift 2
    done
  fi
}

# time_two NAME1 COMMAND1 NAME2 COMMAND2: time_all of the two, also as MEAN1, MEDIAN1, MEAN2 and
# MEDIAN2.
time_two() {
  time_all "$@"
  MEAN1=${MEAN[$1]} MEDIAN1=${MEDIAN[$1]} MEAN2=${MEAN[$3]} MEDIAN2=${MEDIAN[$3]}
}

# ratio_of A B: A / B with two decimals.
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Peak memory in KiB of the command given as arguments, $PREPARE first; empty without
# /usr/bin/time.
peak_kib() {
  [[ -x /usr/bin/time ]] || return 0
  bash -c "$PREPARE"
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

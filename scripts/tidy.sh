#!/usr/bin/env bash
# clang-tidy over src/ with the checks named in .clang-tidy, each source file once, from the
# compile commands of a build (default build/debug). The stub's own size-first compile commands
# are left out (their flags are GCC's alone); its sources are checked as the unit tests build them.
#
#   scripts/tidy.sh [BUILD_DIR]        JOBS (default 2) sets the parallel runs
#
# Prints every finding and exits 1 when there is one.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/debug}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$build/compile_commands.json" "$work/compile_commands.json" "$root/src/" <<'PY'
import json
import sys

source, target, src = sys.argv[1:4]
kept, seen = [], set()
for entry in json.load(open(source)):
    command = entry.get("command", " ".join(entry.get("arguments", [])))
    if "-flto-partition" in command or not entry["file"].startswith(src):
        continue
    if entry["file"] in seen:
        continue
    seen.add(entry["file"])
    kept.append(entry)
json.dump(kept, open(target, "w"))
print(f"clang-tidy: {len(kept)} source files", file=sys.stderr)
PY

run-clang-tidy -p "$work" -j "${JOBS:-2}" -quiet "$root/src/" >"$work/findings" 2>&1 || true
if grep -qE '(warning|error): ' "$work/findings"; then
  grep -E -A4 '(warning|error): ' "$work/findings" >&2
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: no findings"

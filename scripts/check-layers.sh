#!/usr/bin/env bash
# Checks the dependency rule of src/: a module includes only modules listed above it in the
# README's layout table (the one reference for their order); src/cli and src/ui never include each
# other; src/stub includes only src/formats and the disk services it is built from.
#
#   scripts/check-layers.sh [TREE]     (default: this checkout)
#
# Prints each include that breaks the rule and exits 1; exits 0 when there is none.
set -euo pipefail
tree=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

# The modules in the order of the layout table: its lines that begin with "src/NAME".
mapfile -t modules < <(awk '/^## Layout/ { inside = 1; next } inside && /^## / { exit }
  inside && match($0, /^src\/[a-z_]+/) { print substr($0, 5, RLENGTH - 4) }' "$tree/README.md")
if ((${#modules[@]} == 0)); then
  echo "check-layers: no layout table in $tree/README.md" >&2
  exit 1
fi
declare -A rank
for i in "${!modules[@]}"; do rank[${modules[$i]}]=$i; done

# What the stub may include of the shell: the disk services it is built from.
stub_shell='^shell/(disk_services|path_services|mount_table|open_file|posix_file|posix_paths)\.h$'

failures=0
complain() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  relative=${file#"$tree"/src/}
  module=${relative%%/*}
  [[ -n ${rank[$module]+set} ]] || continue
  while IFS=: read -r line include; do
    target=${include%%/*}
    [[ -n ${rank[$target]+set} && $target != "$module" ]] || continue
    where="src/$relative:$line"
    if [[ $module == stub ]]; then
      [[ $target == formats || $include =~ $stub_shell ]] ||
        complain "$where" "the stub includes $include; it uses src/formats and the disk services only"
    elif [[ ($module == cli && $target == ui) || ($module == ui && $target == cli) ]]; then
      complain "$where" "src/$module includes $include; src/cli and src/ui never use each other"
    elif ((rank[$target] > rank[$module])); then
      complain "$where" "src/$module includes $include, a module listed after it"
    fi
  done < <(awk '/^[[:space:]]*#[[:space:]]*include[[:space:]]*"/ {
                 name = $0; sub(/^[^"]*"/, "", name); sub(/".*/, "", name); print NR ":" name }' "$file")
done < <(find "$tree/src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if ((failures > 0)); then
  echo "check-layers: $failures include(s) against the layout" >&2
  exit 1
fi
echo "check-layers: ${#modules[@]} modules, every include in order"

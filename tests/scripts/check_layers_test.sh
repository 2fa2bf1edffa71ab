#!/usr/bin/env bash
# The layer check passes on this tree and fails, naming each include, on a tree with one upward
# include, one between cli and ui, and one the stub may not have.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
check="$here/scripts/check-layers.sh"

bash "$check" "$here" >/dev/null

planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
mkdir -p "$planted"/src/{formats,ui,stub,split}
cp "$here/README.md" "$planted/"
printf '#include <vector>\n#include "ui/app_window.h"\n' >"$planted/src/formats/a.h"
printf '#include "formats/file.h"\n#include "cli/cli.h"\n' >"$planted/src/ui/b.cpp"
printf '#include "shell/disk_services.h"\n#include "settings/options.h"\n' >"$planted/src/stub/c.cpp"
printf '#include "combine/combine_thread.h"\n' >"$planted/src/split/d.cpp"
printf '#include "formats/file.h"\n#include "run/run_control.h"\n' >"$planted/src/split/fine.cpp"

if output=$(bash "$check" "$planted" 2>&1); then
  echo "FAIL: the planted includes passed" >&2
  exit 1
fi
expected=(
  "src/formats/a.h:2: src/formats includes ui/app_window.h, a module listed after it"
  "src/ui/b.cpp:2: src/ui includes cli/cli.h; src/cli and src/ui never use each other"
  "src/stub/c.cpp:2: the stub includes settings/options.h"
  "src/split/d.cpp:1: src/split includes combine/combine_thread.h, a module listed after it"
  "check-layers: 4 include(s) against the layout"
)
for line in "${expected[@]}"; do
  if ! grep -qF "$line" <<<"$output"; then
    echo "FAIL: missing \"$line\" in:" >&2
    echo "$output" >&2
    exit 1
  fi
done
echo "ok"

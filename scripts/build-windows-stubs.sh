#!/usr/bin/env bash
# Cross-builds the Windows self-joining stubs with mingw-w64, each in a build folder of its own
# that holds only the stub, and copies them beside the Linux programs:
#   build/win64/bin/qzstub-win64.bin, build/win32/bin/qzstub-win32.bin
#   and both into OUT (default build/debug/bin), where the splitter and the tests look for them.
# Usage: scripts/build-windows-stubs.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/debug/bin}"
mkdir -p "$out"
for target in win64:x86_64 win32:i686; do
  name="${target%%:*}"
  arch="${target##*:}"
  if ! command -v "$arch-w64-mingw32-g++" >/dev/null; then
    echo "build-windows-stubs: $arch-w64-mingw32-g++ is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  cmake -G Ninja -Wno-dev -S . -B "build/$name" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" -DKELVA_STUB_ONLY=ON >/dev/null
  cmake --build "build/$name" --target qzstub
  cp "build/$name/bin/qzstub-$name.bin" "$out/"
done

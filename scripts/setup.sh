#!/usr/bin/env bash
# Installs the Debian packages that building and testing Kelvane need. Safe to run again: it asks
# apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev          # libFuzzer and the sanitizer runtimes
  clang-tidy                        # make tidy: the checks of .clang-tidy
  libgtest-dev libgmock-dev         # unit tests
  libbenchmark-dev zlib1g-dev       # benchmarks (zlib is the CRC-32 yardstick)
  hyperfine                         # whole-program benchmarks
  qt6-base-dev                      # settings storage and the window
  libcli11-dev                      # kelva-cli's command line
  libisal-dev                       # parity volumes: Reed-Solomon coding from Intel's ISA-L
  bash-completion zsh               # the tests of kelva-cli's shell completion
  qt6-qpa-plugins libqt6test6       # the window's platform plugins (xcb, offscreen); QTest
  libqt6svg6                        # the window's icon (kelva.svg), which the package depends on
  xvfb dbus at-spi2-core python3-pyatspi imagemagick fonts-dejavu-core
                                    # the window end to end: X server, D-Bus, accessibility bus,
                                    # AT-SPI from Python, screenshots, a font to draw with
  desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin x11-utils python3-dbus python3-gi
                                    # the desktop integration's tests: desktop-file-validate,
                                    # update-mime-database, xdg-mime (with gio), xev, and the
                                    # fake udisks2 on a private bus
  help2man                          # kelva-cli's manual page, from its --help
  man-db                            # the package test reads the manual page as man shows it
  dpkg-dev file                     # the .deb: dpkg-shlibdeps finds the libraries' packages,
                                    # CPack finds the programs among the files with file
  lintian appstream                 # the package test: lintian, appstreamcli validate
  g++-mingw-w64-x86-64 g++-mingw-w64-i686  # the Windows self-joining stubs
  wine64                            # runs the 64-bit Windows stub in the end-to-end tests
  python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

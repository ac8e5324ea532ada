#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build needs (only those missing), then
# configures and builds into build/. run.sh calls it for the program alone;
# test.sh calls it with --tests for the tests and benchmarks too.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Building and running the program.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins qt6-image-formats-plugins
          libplist-dev libglib2.0-dev libflatpak-dev fonts-dejavu-core)
# The tests and benchmarks besides: GoogleTest, a virtual display, a private session
# bus, the gio tool the Trash tests compare records with, the validators of the
# installed desktop files, an SVG renderer to compare the scalable icon with the
# bitmaps, dpkg-shlibdeps and Debian's checker lintian for the package, xwininfo for the
# window's X11 class; for the screen reader's test, the accessibility bus, its Python
# client, a window manager and a tray that embeds icons; the flatpak tool that makes
# the Flatpak installations of the app tests (and bubblewrap, which `flatpak run`
# starts apps in).
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth dbus libglib2.0-bin
               desktop-file-utils appstream librsvg2-bin dpkg-dev x11-utils lintian
               at-spi2-core python3-pyatspi openbox trayer flatpak bubblewrap)

tests=OFF
if [ "${1:-}" = "--tests" ]; then
  tests=ON
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

build_type="${ROOMWELL_BUILD_TYPE:-RelWithDebInfo}"
# ROOMWELL_CMAKE_ARGS: further settings for the build (CI: -DROOMWELL_WERROR=ON).
if [ ! -f "$top/build/build.ninja" ]; then
  # shellcheck disable=SC2086 # the settings are separate words
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DBUILD_TESTING="$tests" ${ROOMWELL_CMAKE_ARGS:-} >&2
elif [ "$tests" = ON ] && ! grep -q '^BUILD_TESTING:BOOL=ON$' "$top/build/CMakeCache.txt"; then
  # A build folder that run.sh made: the tests join it.
  # shellcheck disable=SC2086
  cmake -S "$top" -B "$top/build" -DBUILD_TESTING=ON ${ROOMWELL_CMAKE_ARGS:-} >&2
elif [ -n "${ROOMWELL_CMAKE_ARGS:-}" ]; then
  # shellcheck disable=SC2086
  cmake -S "$top" -B "$top/build" ${ROOMWELL_CMAKE_ARGS:-} >&2
fi
# Everything the build folder holds: without the tests that is the program and what
# `cmake --install build` installs beside it (the icons, the compressed manual page).
cmake --build "$top/build" -j "$(nproc)" >&2

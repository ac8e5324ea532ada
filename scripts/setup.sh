#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures and builds into build/. Sourced by run.sh and test.sh.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins qt6-image-formats-plugins
          libplist-dev libglib2.0-dev libglib2.0-bin libgtest-dev libgmock-dev libbenchmark-dev
          xvfb xauth fonts-dejavu-core dbus)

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
if [ ! -f "$top/build/build.ninja" ] || [ -n "${ROOMWELL_CMAKE_ARGS:-}" ]; then
  # shellcheck disable=SC2086 # the settings are separate words
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    ${ROOMWELL_CMAKE_ARGS:-} >&2
fi
cmake --build "$top/build" -j "$(nproc)" >&2

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up and builds Roomwell, then runs every test.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
"$top/scripts/setup.sh" --tests
cd "$top/build"
ctest --output-on-failure -j "$(nproc)" "$@"

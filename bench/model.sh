#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds bench_model if needed and runs it on all processors, then on two
# (taskset -c 0,1). Arguments go to bench_model (--files N, --folders N, --home DIR,
# --uploaded-every K, --measures N, --open-check host). The tree (300,000 files by
# default, about 1.2 GB of blocks) stays under the scratch home for the next run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$top/build/bench/bench_model"

[ -x "$bin" ] || "$top/scripts/setup.sh"
cmake --build "$top/build" --target bench_model >&2

echo "== all processors"
"$bin" "$@"
echo "== two processors (taskset -c 0,1)"
taskset -c 0,1 "$bin" "$@"

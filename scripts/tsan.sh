#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the threaded tests (the walk, the eviction pass, the watcher, the model) with
# ThreadSanitizer into build-tsan/ and runs them; the first report fails the run.
# Extra arguments go to ctest (e.g. --repeat until-fail:5).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh" --tests # the packages the tests need, and the plain build
cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROOMWELL_SANITIZE=thread >&2
cmake --build "$top/build-tsan" -j "$(nproc)" --target roomwell scan_test eviction_test \
  watch_test model_test >&2
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/sanitizers/tsan.supp"
ctest --test-dir "$top/build-tsan" --output-on-failure -j "$(nproc)" \
  -R '^(scan|eviction|watch|model)_test$' "$@"

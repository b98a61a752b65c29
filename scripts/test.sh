#!/usr/bin/env bash
# Runs the whole test suite in the normal and the sanitizer builds that
# scripts/setup.sh made.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0
for preset in default asan; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status

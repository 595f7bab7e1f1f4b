#!/usr/bin/env bash
# Builds and runs every test: the normal build (with the 32-bit layout check)
# and the sanitizer build (ASan and UBSan); then fuzzes the kernel boundary
# for a bounded time (QL_FUZZ_SECONDS per fuzz program, default 45; 0 skips
# it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
for preset in default asan; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset"
done
fuzz_seconds="${QL_FUZZ_SECONDS:-45}"
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "=== fuzzing"
  scripts/fuzz.sh "$fuzz_seconds"
fi

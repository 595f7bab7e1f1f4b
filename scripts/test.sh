#!/usr/bin/env bash
# Builds and runs every test: the normal build (with the 32-bit layout check
# and the check of the public headers as C11 and C++20), the sanitizer
# build (ASan and UBSan) and the ThreadSanitizer build (the road's images and
# the cases of several threads only); builds the C example from the normal
# build's installed package alone (in a temporary prefix, with pkg-config and
# with the CMake package) and runs it on the road; then fuzzes the kernel boundary
# and a user program's GL calls for a bounded time (QL_FUZZ_SECONDS per fuzz
# program, default 45; 0 skips it), the ThreadSanitizer stage running beside.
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
echo "=== the example, built from the installed package"
prefix="$(mktemp -d)"
tsan_pid=""
# On the way out: the ThreadSanitizer stage stopped if it still runs (one
# that has ended is no failure), the prefix removed.
trap '[ -z "$tsan_pid" ] || kill "$tsan_pid" 2>/dev/null || true; rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
cc -std=c11 -Wall -Wextra -Werror -pedantic examples/triangle.c -o "$prefix/triangle" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs qldriverset)
cmake -S examples -B "$prefix/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/example" >/dev/null
(cd "$prefix" && bin/qlinstall >/dev/null && ./triangle && example/triangle >/dev/null)
# Every program a user runs is installed and starts from the prefix.
for program in qlinstall qldemo qldesktop qlmaxhost qlstress qltab QLBREVANEINIT qlbkqrmv; do
  "$prefix/bin/$program" --help >/dev/null
done
# The ThreadSanitizer build and its tests. A fuzz program runs in one process,
# so while the fuzzing runs the stage takes the other cores, at a lower
# priority than the fuzzers; its output follows the fuzzing's.
tsan_stage() {
  echo "=== tsan build"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  echo "=== tsan tests"
  ctest --preset tsan
}
fuzz_seconds="${QL_FUZZ_SECONDS:-45}"
if [ "$fuzz_seconds" -gt 0 ]; then
  tsan_log="$prefix/tsan.log"
  nice -n 10 bash -c "$(declare -f tsan_stage); set -euo pipefail; tsan_stage" >"$tsan_log" 2>&1 &
  tsan_pid=$!
  echo "=== fuzzing (the tsan stage builds and runs beside it)"
  scripts/fuzz.sh "$fuzz_seconds" escape_fuzz miniport_fuzz
  # gl_fuzz: first every input of its corpora once, each starting from a new
  # context's state as a query sees it; then its mutating run.
  QLFUZZ_CHECK_PUTBACK=1 scripts/fuzz.sh 0 gl_fuzz
  scripts/fuzz.sh "$fuzz_seconds" gl_fuzz
  tsan_status=0
  wait "$tsan_pid" || tsan_status=$?
  tsan_pid=""
  cat "$tsan_log"
  [ "$tsan_status" -eq 0 ] || { echo "=== the tsan stage failed (exit $tsan_status)"; exit "$tsan_status"; }
else
  tsan_stage
fi

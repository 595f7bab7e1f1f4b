#!/usr/bin/env bash
# Builds the fuzzing build (clang, libFuzzer, ASan, UBSan) and runs each fuzz
# program (the kernel boundary's two, and gl_fuzz, a user program's GL calls
# on the whole road) for a bounded time on top of its seed corpus. A crash,
# a sanitizer report or a broken check fails the run; the input that caused
# it is left in build-fuzz/findings/<program>/.
#
#   scripts/fuzz.sh [seconds per program] [program ...]
#
# The default is 45 seconds each for escape_fuzz, miniport_fuzz and gl_fuzz
# (what CI runs); run it longer by hand, e.g. scripts/fuzz.sh 3600
# escape_fuzz. New inputs that add coverage collect in build-fuzz/corpus/<program>/ and carry
# over to the next run; the seed corpus in fuzz/corpus/ is never written.
# FUZZ_JOBS runs that many fuzzing processes per program (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-45}"
shift || true
programs=("$@")
[ ${#programs[@]} -eq 0 ] && programs=(escape_fuzz miniport_fuzz gl_fuzz)
jobs="${FUZZ_JOBS:-1}"

scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${programs[@]}"

status=0
for program in "${programs[@]}"; do
  seeds="fuzz/corpus/${program%_fuzz}"
  work="build-fuzz/corpus/$program"
  findings="build-fuzz/findings/$program"
  mkdir -p "$work" "$findings"
  echo "=== $program: ${seconds}s on $seeds"
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  # A program's dictionary, where it has one (fuzz/<program>.dict).
  [ -f "fuzz/$program.dict" ] && parallel+=(-dict="fuzz/$program.dict")
  # Standard output (the images' debug text) is closed; the report goes to
  # standard error. The programs check their own kernel memory after every
  # input; the leak check after each input would cost half the speed. An
  # input that runs longer than 60 seconds counts as a hang (a walk of the
  # longest chunk chain the kernel allows secures 4,096 ranges, about a second
  # here, and an input may hold 16 of them).
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "build-fuzz/image/$program" -max_total_time="$seconds" -close_fd_mask=1 -detect_leaks=0 \
         -timeout=60 -max_len=8192 -print_final_stats=1 -artifact_prefix="$findings/" "${parallel[@]}" \
         "$work" "$seeds"; then
    echo "=== $program FAILED: see $findings"
    status=1
  fi
done
exit $status

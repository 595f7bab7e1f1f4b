#!/usr/bin/env bash
# Builds the fuzzing build (clang, libFuzzer, ASan, UBSan) and runs each fuzz
# program for a bounded time on top of its seed corpus. A crash, a sanitizer
# report or a broken check fails the run; the input that caused it is left
# in build-fuzz/findings/<program>/. After each
# program it says how many inputs ran, how many a second, the coverage
# reached (edges of the driver images and the fuzz programs; the platform
# library's stand-ins and simulated board count none) and where the findings
# are; the fuzzer's own report is kept in build-fuzz/logs/<program>/.
#
#   scripts/fuzz.sh [seconds per program] [program ...]
#
# The programs: escape_fuzz and miniport_fuzz (the kernel boundary), and
# gl_fuzz (a user program's GL calls on the whole road). The default is 45
# seconds each for all three (what CI runs); run it longer by hand, e.g.
# scripts/fuzz.sh 3600 escape_fuzz, or scripts/fuzz.sh 600 gl_fuzz. New
# inputs that add coverage collect in build-fuzz/corpus/<program>/ and carry
# over to the next run; the seed corpus in fuzz/corpus/ is never written.
# FUZZ_JOBS runs that many fuzzing processes per program (default 1).
# Seconds 0 runs each input of the corpora once and makes no new ones.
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

# Every process's machine folder goes under one directory of this run,
# removed at the end: a process that stops on a finding cannot remove its own.
memory=/dev/shm
[ -d "$memory" ] && [ -w "$memory" ] || memory="${TMPDIR:-/tmp}"
machines=$(mktemp -d "$memory/qlfuzz-run-XXXXXX")
trap 'rm -rf "$machines"' EXIT
export QL_FUZZ_MACHINES="$machines"

status=0
for program in "${programs[@]}"; do
  seeds="$PWD/fuzz/corpus/${program%_fuzz}"
  work="$PWD/build-fuzz/corpus/$program"
  findings="$PWD/build-fuzz/findings/$program"
  logs="$PWD/build-fuzz/logs/$program"
  image="$PWD/build-fuzz/image/$program"
  rm -rf "$logs"
  mkdir -p "$work" "$findings" "$logs"
  echo "=== $program: ${seconds}s on $seeds"
  # One process reads back no corpus of others; several share theirs.
  parallel=(-reload=0)
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  # A program's dictionary, where it has one (fuzz/<program>.dict).
  [ -f "fuzz/$program.dict" ] && parallel+=(-dict="$PWD/fuzz/$program.dict")
  limit=(-max_total_time="$seconds")
  [ "$seconds" -eq 0 ] && limit=(-runs=0)
  start=$(date +%s)
  # Standard output (the images' debug text) is closed; the report goes to
  # standard error (several processes write theirs into the logs). The
  # programs check their own kernel memory after every input; the leak check
  # after each input would cost half the speed. An input that runs longer
  # than 60 seconds counts as a hang.
  if ! (cd "$logs" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$image" "${limit[@]}" -close_fd_mask=1 -detect_leaks=0 \
         -timeout=60 -max_len=8192 -print_final_stats=1 -artifact_prefix="$findings/" "${parallel[@]}" \
         "$work" "$seeds") 2> >(tee "$logs/fuzz.log" >&2); then
    echo "=== $program FAILED: see $findings"
    status=1
  fi
  elapsed=$(($(date +%s) - start))
  # Several processes' reports are copied into the first's as each ends.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/fuzz.log" | awk '{n += $1} END {print n + 0}')
  coverage=$(grep -o 'cov: [0-9]*' "$logs/fuzz.log" | awk '$2 > most {most = $2} END {print most + 0}')
  echo "=== $program: $runs inputs in ${elapsed}s ($((runs / (elapsed > 0 ? elapsed : 1))) a second)," \
       "coverage $coverage; findings in $findings"
done
exit $status

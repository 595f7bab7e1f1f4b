#!/usr/bin/env bash
# Builds the driver set (target qldriverset: every image and program the
# install puts in place, not the tests and benchmarks) and runs the demo: an
# OpenGL program drawing a few frames through every deliverable to the
# simulated board. The build runs QL_BUILD_JOBS jobs at once (default: one
# per processor) and shows its progress as it goes: the build's own "[n/N]"
# updated in place on a terminal, a line every tenth of the way when the
# output is a file or a pipe. The build's whole output, the compiler's words
# among it, goes to build/demo-build.log; a failed build shows the log's end.
# After it, `cmake --install build --prefix P` installs the driver set. The
# demo writes its registry (drive c:) under qlroot/ in the current directory,
# running the install step when it lacks the driver set's values. Arguments
# go to the demo (qldemo --trace FILE writes the board's decoded stream).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
log="$here/build/demo-build.log"
jobs="${QL_BUILD_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "scripts/demo.sh: QL_BUILD_JOBS=$jobs: a number of jobs, 1 or more" >&2
  exit 2
fi

# Reads the build's output: every line into the log, the progress out.
progress() {
  local line done total shown=0 terminal=0
  [ -t 1 ] && terminal=1
  while IFS= read -r line; do
    printf '%s\n' "$line" >&3
    [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    done="${BASH_REMATCH[1]}"
    total="${BASH_REMATCH[2]}"
    if [ "$terminal" -eq 1 ]; then
      printf '\r  [%s/%s]' "$done" "$total"
    elif [ $((done * 10 / total)) -gt "$shown" ] || [ "$done" -eq "$total" ]; then
      shown=$((done * 10 / total))
      printf '  [%s/%s] %d %%\n' "$done" "$total" $((done * 100 / total))
    fi
  done
  if [ "$terminal" -eq 1 ]; then printf '\n'; fi
}

(
  cd "$here"
  scripts/deps.sh
  cmake --preset default >/dev/null
  echo "scripts/demo.sh: building the driver set (target qldriverset, $jobs jobs); the build's log: $log"
  mkdir -p "$(dirname "$log")"
  status=0
  cmake --build --preset default --target qldriverset -j "$jobs" 2>&1 | progress 3>"$log" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "scripts/demo.sh: the build failed; its whole log: $log" >&2
    exit 1
  fi
)
exec "$here/build/image/qldemo" "$@"

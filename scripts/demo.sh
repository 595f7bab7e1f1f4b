#!/usr/bin/env bash
# Builds the driver set (target qldriverset: every image and program the
# install puts in place, not the tests and benchmarks) and runs the demo: an
# OpenGL program drawing a few frames through every deliverable to the
# simulated board. The build's progress and the compiler's words go to
# build/demo-build.log, not among the demo's output; a failed build shows the
# log's end. After it, `cmake --install build --prefix P` installs the driver
# set. The demo writes its registry (drive c:) under qlroot/ in the current
# directory, running the install step when it lacks the driver set's values.
# Arguments go to the demo (qldemo --trace FILE writes the board's decoded
# stream).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
log="$here/build/demo-build.log"
(
  cd "$here"
  scripts/deps.sh
  cmake --preset default >/dev/null
  echo "scripts/demo.sh: building the driver set (target qldriverset); the build's log: $log"
  if ! cmake --build --preset default --target qldriverset >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "scripts/demo.sh: the build failed; its whole log: $log" >&2
    exit 1
  fi
)
exec "$here/build/image/qldemo" "$@"

#!/usr/bin/env bash
# Builds what the demo runs (qldemo and the images on its road, not the tests
# and benchmarks) and runs it: an OpenGL program drawing a few frames through
# every deliverable to the simulated board. The demo writes its registry
# (drive c:) under qlroot/ in the current directory, running the install step
# when it lacks the driver set's values. Arguments go to the demo (qldemo
# --trace FILE writes the board's decoded stream).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$here"
  scripts/deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target qldemo
)
exec "$here/build/image/qldemo" "$@"

#!/usr/bin/env bash
# Builds everything and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
if [ -x build/image/qldemo ]; then
  exec build/image/qldemo "$@"
fi
echo "The build is complete; no demo exists yet."

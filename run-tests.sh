#!/usr/bin/env bash
# Builds atlasrun with its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")"

cmake -S . -B build "$@"
cmake --build build -j
ctest --test-dir build --output-on-failure -j8

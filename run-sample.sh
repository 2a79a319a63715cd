#!/usr/bin/env bash
# Builds atlasrun, writes the sample input tables into build/sample-run and
# runs the program there. The answer to the window-length question is $1
# (default 3).
set -euo pipefail
cd "$(dirname "$0")"

answer="${1:-3}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j

rm -rf build/sample-run
mkdir -p build/sample-run
cd build/sample-run
../make_sample
printf '%s' "$answer" | ../atlasrun
echo
echo "Files in build/sample-run:"
ls -l

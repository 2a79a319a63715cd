#!/usr/bin/env bash
# Builds atlasrun (Release, in build-release/), writes the sample input
# tables into build-release/sample-run and runs the program there. The answer
# to the window-length question is $1 (default 3).
set -euo pipefail
cd "$(dirname "$0")"

answer="${1:-3}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j --target atlasrun make_sample

rm -rf build-release/sample-run
mkdir -p build-release/sample-run
cd build-release/sample-run
../make_sample
printf '%s' "$answer" | ../atlasrun
echo
echo "Files in build-release/sample-run:"
ls -l

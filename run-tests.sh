#!/usr/bin/env bash
# Installs what the build and the tests need (as root; otherwise names the
# missing packages), builds atlasrun with its tests in build/ and runs them
# all. Extra arguments go to the CMake configuration.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh
cmake -S . -B build -DATLASRUN_TESTS=ON "$@"
cmake --build build -j
ctest --test-dir build --output-on-failure -j8

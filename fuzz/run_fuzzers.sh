#!/usr/bin/env bash
# Builds the fuzzer with clang in build-fuzz and runs it for SECONDS
# seconds on a copy of its seed corpus. Exits non-zero when a fuzzer finds
# a crash; the crashing input is left in build-fuzz/findings/<fuzzer>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:?usage: fuzz/run_fuzzers.sh SECONDS}"

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DATLASRUN_FUZZ=ON
cmake --build build-fuzz -j --target dbf_fuzzer

status=0
for corpus in dbf; do
  fuzzer="${corpus}_fuzzer"
  work="build-fuzz/corpus/${corpus}"
  findings="build-fuzz/findings/${fuzzer}"
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  cp "fuzz/corpus/${corpus}/"* "$work/"
  echo "Fuzzing ${fuzzer} for ${seconds}s"
  if ! "build-fuzz/fuzz/${fuzzer}" -max_total_time="$seconds" -max_len=65536 \
       -artifact_prefix="${findings}/" -print_final_stats=1 "$work"; then
    echo "${fuzzer} found a crash: ${findings}/" >&2
    status=1
  fi
done
exit "$status"

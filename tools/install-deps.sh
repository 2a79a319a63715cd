#!/usr/bin/env bash
# Makes sure the Debian packages that atlasrun's build and tests need are
# installed. As root it installs what is missing; as another user it names
# the missing packages and stops with exit code 1.
#
#   tools/install-deps.sh            the build, the tests and their checks
#   tools/install-deps.sh --ci       also the fuzzers and the benchmark
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev
          python3 python3-dbfread python3-dbf python3-networkx)
if [[ "${1:-}" == "--ci" ]]; then
  packages+=(clang libclang-rt-14-dev libbenchmark-dev time)
elif (($#)); then
  echo "usage: $0 [--ci]" >&2
  exit 2
fi

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

if ((EUID != 0)); then
  echo "atlasrun needs these packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

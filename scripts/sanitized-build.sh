#!/usr/bin/env bash
# Configures and builds build-asan, the one build that the sanitizer pass and the fuzz run share:
# the libraries without a window, their unit tests and the fuzz targets, compiled once with clang
# under AddressSanitizer and UndefinedBehaviorSanitizer (the libraries also with the fuzzer's
# coverage, and at -O1 for the fuzzer's speed; the tests unoptimised): clang builds it in half
# the time gcc takes.
# Usage: sanitized-build.sh [target ...]; every target when none is named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTAV_SANITIZE=ON -DTAV_FUZZ=ON -DTAV_UNIT_ONLY=ON >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$root/build-asan" "${targets[@]}"

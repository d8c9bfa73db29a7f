#!/usr/bin/env bash
# Configures and builds build/, the program's own build: every target, or the ones named.
# Usage: build.sh [target ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$root/build" "${targets[@]}"

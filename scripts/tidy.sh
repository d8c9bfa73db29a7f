#!/usr/bin/env bash
# clang-tidy (the repo's .clang-tidy) over the program's own sources. The compile database comes
# from a build folder of its own that is configured, never built: the one generated header the
# sources include, build_settings.h, is written while configuring.
# Usage: tidy.sh [jobs]; the number of cores this run may use when no job count is given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${1:-$(nproc)}
cmake -S . -B build-tidy -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
run-clang-tidy -p build-tidy -j "$jobs" -quiet "^$root/src/"

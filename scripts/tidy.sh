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
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTAV_UNITY=OFF >/dev/null
# The sources themselves, not the units a unity build would list in their place: a database
# that names none of them would pass with nothing checked.
if ! grep -q "\"file\": \"$root/src/.*\.cpp\"" build-tidy/compile_commands.json; then
  echo "tidy: the compile database lists no file of src/" >&2
  exit 1
fi
run-clang-tidy -p build-tidy -j "$jobs" -quiet "^$root/src/"

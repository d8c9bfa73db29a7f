#!/usr/bin/env bash
# Builds the libraries without a window and their unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitized-build.sh), and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/sanitized-build.sh"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$(nproc)" -LE window

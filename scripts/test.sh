#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
# Window tests need a display: the whole run gets a private X server, on the first free number
# from TAV_TEST_DISPLAY when it pins the run's numbers (the window tests' own servers then count
# on past it), so that it never takes a number of another run beside it.
runner=()
if command -v xvfb-run >/dev/null 2>&1; then
  if [ -n "${TAV_TEST_DISPLAY:-}" ]; then
    n=${TAV_TEST_DISPLAY#:}
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    runner=(xvfb-run -n "$n" -s "-screen 0 1280x800x24")
  else
    runner=(xvfb-run -a -s "-screen 0 1280x800x24")
  fi
fi
"${runner[@]}" ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"

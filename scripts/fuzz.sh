#!/usr/bin/env bash
# Builds the libFuzzer targets (scripts/sanitized-build.sh: already built after the sanitizer
# pass) and runs each for a bounded time. The targets run side by side, as many at once as the
# run has cores: each fuzzes on one core for the whole time, so a run takes the time of one
# target, not of all of them one after another.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build="$root/build-asan"
bash "$root/scripts/sanitized-build.sh" fuzz_targets
slots=$(nproc)
runs=()
for target in "$build"/fuzz-bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do sleep 1; done
  echo "fuzzing $name for ${seconds}s"
  "$target" "${args[@]}" >"$build/$name.log" 2>&1 &
  runs+=("$!:$name")
done
# Each target's log whole when it failed (the crash and its input), its last lines when not.
failed=0
for run in "${runs[@]}"; do
  pid=${run%%:*}
  name=${run#*:}
  log="$build/$name.log"
  if wait "$pid"; then
    echo "$name: done"
    tail -n 2 "$log"
  else
    echo "$name: failed" >&2
    cat "$log" >&2
    failed=1
  fi
done
exit "$failed"

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time. The targets run side
# by side, as many at once as the run has cores: each fuzzes on one core for the whole time, so
# a run takes the time of one target, not of all of them one after another.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAV_FUZZ=ON -DTAV_UNIT_ONLY=ON
cmake --build "$root/build-fuzz" --target fuzz_targets
slots=$(nproc)
runs=()
for target in "$root"/build-fuzz/fuzz-bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$root/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do sleep 1; done
  echo "fuzzing $name for ${seconds}s"
  "$target" "${args[@]}" >"$root/build-fuzz/$name.log" 2>&1 &
  runs+=("$!:$name")
done
# Each target's log whole when it failed (the crash and its input), its last lines when not.
failed=0
for run in "${runs[@]}"; do
  pid=${run%%:*}
  name=${run#*:}
  log="$root/build-fuzz/$name.log"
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

#!/usr/bin/env bash
# Runs a test command inside a private network namespace whose loopback is its own, so the
# program under test can serve 127.0.0.1:5173 and print to 127.0.0.x:9100 beside the other
# test runs of this machine. Needs root; without namespaces the test fails, it never skips.
set -euo pipefail

if [[ $(id -u) -ne 0 ]]; then
  echo "FAIL: network namespaces need root (ip netns add)" >&2
  exit 1
fi
ns="tav-till-print-$$"
cleanup() {
  # Whatever still runs inside is ours: end it by its id before the name goes.
  local pids
  pids=$(ip netns pids "$ns" 2>/dev/null || true)
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT
if ! ip netns add "$ns"; then
  echo "FAIL: cannot create the network namespace $ns" >&2
  exit 1
fi
ip netns exec "$ns" ip link set lo up

# The program opens a window: the test run's display, or a private one.
runner=()
if [[ -z "${DISPLAY:-}" ]]; then
  runner=(xvfb-run -a -s "-screen 0 1280x800x24")
fi
TAV_PRIVATE_NETNS="$ns" timeout --kill-after=10 240 ip netns exec "$ns" "${runner[@]}" "$@"

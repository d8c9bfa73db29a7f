#!/usr/bin/env bash
# The print latency benchmark beside the Node comparison server: installs that server's npm
# packages (into bench/server/node_print_server/node_modules, from its lock file), then runs
# the benchmark. Arguments: the build folder (default build), then the benchmark's own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
shift || true
(cd "$here/node_print_server" && npm ci --no-audit --no-fund --loglevel=error)
exec "$build/bench/server/bench_server_print" "$@"

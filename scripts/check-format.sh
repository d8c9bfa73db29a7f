#!/usr/bin/env bash
# Fails when a C++ file differs from clang-format (the repo's .clang-format) or a UI file from
# prettier (ui/.prettierrc.json), or when ESLint (ui/eslint.config.js) or clang-tidy (the repo's
# .clang-tidy, over src/) reports anything, or when a file of src/ includes against the order of
# the layers (README.md's "The layers").
# Usage: check-format.sh [--no-tidy]; with --no-tidy, clang-tidy is left to the caller (CI runs
# it beside the tests, on the cores they leave idle).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/check-layers.sh
git ls-files -co --exclude-standard -- '*.cpp' '*.h' ':!:ui/**' |
  xargs -r clang-format --dry-run -Werror
(cd ui && npx --no-install prettier --check --log-level warn .)
(cd ui && npx --no-install eslint --max-warnings 0 .)
if [ "${1:-}" = --no-tidy ]; then
  echo "formatting and lint ok (clang-tidy not run)"
  exit 0
fi
bash scripts/tidy.sh "$(nproc)"
echo "formatting and lint ok"

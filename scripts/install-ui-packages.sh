#!/usr/bin/env bash
# Installs the web UI's packages as its lock file pins them (npm ci), unless ui/node_modules
# holds them already: npm's own record of a finished install (node_modules/.package-lock.json,
# written as its last step) must list every package of the lock file at the same version,
# source and integrity (a missing one only when optional: another platform's build), and no
# other, each still in its folder, and package.json must ask for what the lock file was made
# from. npm ci empties node_modules before it starts, so an install cut short leaves no record
# and the next call installs again.
set -euo pipefail
ui=$(cd "$(dirname "$0")/../ui" && pwd)
cd "$ui"
[ -f package-lock.json ] || exit 0

matches='
const fs = require("fs");
const read = (file) => JSON.parse(fs.readFileSync(file, "utf8"));
const lock = read("package-lock.json").packages ?? {};
const installed = read("node_modules/.package-lock.json").packages ?? {};
const wanted = read("package.json");
const same = (a, b) => JSON.stringify(a ?? {}) === JSON.stringify(b ?? {});
const root = lock[""] ?? {};
let ok = same(root.dependencies, wanted.dependencies) &&
  same(root.devDependencies, wanted.devDependencies) &&
  same(root.optionalDependencies, wanted.optionalDependencies);
for (const [path, pinned] of Object.entries(lock)) {
  if (path === "") continue;
  const got = installed[path];
  if (!got) ok &&= Boolean(pinned.optional || pinned.devOptional);
  else ok &&= fs.existsSync(path) &&
    ["version", "resolved", "integrity", "link"].every((k) => got[k] === pinned[k]);
}
for (const path of Object.keys(installed)) ok &&= path in lock;
process.exit(ok ? 0 : 1);
'
if [ -f node_modules/.package-lock.json ] && node -e "$matches" 2>/dev/null; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error

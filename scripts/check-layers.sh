#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a layer above its own folder's, or of another
# folder of the same layer. The layers are the list under "## The layers" in README.md, from
# the top down, the folders of one layer on one line: the order is written there only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

declare -A layer
depth=0
while read -r folders; do
  depth=$((depth + 1))
  for f in $folders; do layer[$f]=$depth; done
done < <(awk '/^## / { on = ($0 == "## The layers") } on && /^    [a-z]/' README.md)
if [ "$depth" -eq 0 ]; then
  echo "check-layers: README.md has no list under \"## The layers\"" >&2
  exit 1
fi

failed=0
for dir in src/*/; do
  f=$(basename "$dir")
  if [ -z "${layer[$f]:-}" ]; then
    echo "check-layers: src/$f/ is in no layer of README.md's \"## The layers\"" >&2
    failed=1
  fi
done

# Listed before the loop, so that a failing git stops the script rather than leaving nothing
# to check.
files=$(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h')
if [ -z "$files" ]; then
  echo "check-layers: no sources under src/" >&2
  exit 1
fi
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)/'
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ "$text" =~ $include ]] || continue
  to=${BASH_REMATCH[1]}
  from=${file#src/}
  from=${from%%/*}
  [ "$to" != "$from" ] && [ -n "${layer[$to]:-}" ] && [ -n "${layer[$from]:-}" ] || continue
  if [ "${layer[$to]}" -lt "${layer[$from]}" ]; then
    echo "$file:$line: $from includes $to/, a layer above its own" >&2
    failed=1
  elif [ "${layer[$to]}" -eq "${layer[$from]}" ]; then
    echo "$file:$line: $from includes $to/, a folder of its own layer" >&2
    failed=1
  fi
done < <(xargs -r grep -nE "$include" /dev/null <<<"$files")
exit "$failed"

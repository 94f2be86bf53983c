#!/usr/bin/env bash
# Times surfcheck on the three-shell sphere model of grade 5 (30,726 nodes,
# 61,440 triangles). The target is well under 10 seconds.
#
#   bench/surfcheck_bench.sh BUILD_DIR
#
# Builds nothing: BUILD_DIR must hold spheregen and surfcheck.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 1
fi
build=$(cd "$1" && pwd)
for program in spheregen surfcheck; do
  if [ ! -x "$build/$program" ]; then
    echo "$0: $build/$program is missing: build it first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/spheregen" -g 5 "$work/shells" >/dev/null
start=$(date +%s.%N)
"$build/surfcheck" "$work/shells"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "surfcheck on grade 5 shells: %.2f seconds\n", e - s }'

#!/usr/bin/env bash
# Times surfcheck on the three-shell sphere model of grade 5 (30,726 nodes,
# 61,440 triangles). The target is well under 10 seconds.
#
#   bench/surfcheck_bench.sh BUILD_DIR
#
# Builds nothing: BUILD_DIR must hold spheregen and surfcheck.
set -euo pipefail

. "$(dirname "$0")/common.sh"
require_build_dir "$0" $# "${1:-}" spheregen surfcheck

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/spheregen" -g 5 "$work/shells" >/dev/null
start=$(date +%s.%N)
"$build/surfcheck" "$work/shells"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "surfcheck on grade 5 shells: %.2f seconds\n", e - s }'

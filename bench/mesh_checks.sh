#!/usr/bin/env bash
# The cost of the mesh checks that surfsolve and surflead run before any
# matrix is built (surfcheck's checks, the timer "Check Mesh" of their
# report), beside the whole run: surfsolve -o 3 on the ten dipoles of
# bench/run, once, on the quadratic spheres of grade 3 and the linear ones
# of grade 4 (7686 nodes each).
#
#   bench/mesh_checks.sh BUILD_DIR
#
# Builds nothing: BUILD_DIR must hold spheregen and surfsolve.
set -euo pipefail

. "$(dirname "$0")/common.sh"
require_build_dir "$0" $# "${1:-}" spheregen surfsolve

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
write_dipoles dipoles.dip

for mesh in "-g 3 -q" "-g 4"; do
  # shellcheck disable=SC2086 # the options are words of their own
  "$build/spheregen" $mesh shells >/dev/null
  start=$(date +%s.%N)
  "$build/surfsolve" -o 3 -p out shells dipoles.dip 1=1.0 2=0.0125 3=1.0 > run.out
  end=$(date +%s.%N)
  report_totals run.out > totals
  awk -v mesh="$mesh" -v s="$start" -v e="$end" -v check="$(timer totals "Check Mesh")" \
      -v nodes="$(sed -n 's/^Mesh loaded: \([0-9]*\) nodes.*/\1/p' run.out)" 'BEGIN {
    printf "spheregen %s (%d nodes): mesh checks %.3f s of a %.1f s run (%.2f %%)\n",
           mesh, nodes, check, e - s, 100 * check / (e - s)
  }'
done

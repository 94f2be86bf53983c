#!/usr/bin/env bash
# The test of surfconvert -q on the three-shell spheres, as docs/accuracy.md's
# table: for each grade, the linear spheres, the generator's quadratic spheres
# (mid-edge nodes exactly on the spheres) and the curved quadratic spheres
# that surfconvert -q makes from the linear ones, solved by surfsolve with the
# correction and -o 3. Prints one Markdown row per eccentricity: the RDM of
# each mesh (the larger of a radial and a tangential unit dipole) and the
# ratio of curved to exact.
#
#   tools/curved_spheres.sh                  grades 2 and 3
#   tools/curved_spheres.sh 2 3 4            the grades given
#   BUILD=DIR tools/curved_spheres.sh        programs built in DIR (default build)
#
# The RDM is taken over the outer sphere's corner nodes, which the three
# meshes share to the bit: a curved mid-edge node may lie a little outside
# the outer sphere, where the exact solution is not defined. sphere_errors
# reads the corner rows of each solution against the linear mesh, whose
# outer nodes are exactly those corners.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
grades=("$@")
[ ${#grades[@]} -gt 0 ] || grades=(2 3)
cmake --build "$build" -j8 --target spheregen surfconvert surfsolve sphere_errors >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unit dipoles at eccentricities 0.1 .. 0.9, radial, then tangential.
. bench/common.sh
write_dipoles "$work/dip.txt" "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.85 0.9"

echo "| grade | eccentricity | linear | quadratic, exact mid-edge nodes | curved quadratic (surfconvert -q) | curved / exact |"
echo "|---|---|---|---|---|---|"
for g in "${grades[@]}"; do
  (
    cd "$work"
    "$OLDPWD/$build/spheregen" -g "$g" "l$g" >/dev/null
    "$OLDPWD/$build/spheregen" -g "$g" -q "q$g" >/dev/null
    "$OLDPWD/$build/surfconvert" -e off "l$g" "s$g" >/dev/null
    "$OLDPWD/$build/surfconvert" -q "c$g" "s$g.1.off" "s$g.2.off" "s$g.3.off" >/dev/null
    corners=$((10 * 4 ** g + 2))
    for m in "l$g" "q$g" "c$g"; do
      "$OLDPWD/$build/surfsolve" -o 3 -p "$m" "$m" dip.txt 1=1.0 2=0.0125 3=1.0 >/dev/null
      head -n "$corners" "$m.pot" > "$m.corners.pot"
      "$OLDPWD/$build/sphere_errors" "l$g" dip.txt "$m.corners.pot" > "$m.err"
    done
    # dipole k: radial 2k-1, tangential 2k; the worse of the two per row.
    paste "l$g.err" "q$g.err" "c$g.err" | awk -v g="$g" '
      BEGIN { split("0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.85 0.9", e, " ") }
      { k = int(($2 + 1) / 2); if ($3 > l[k]) l[k] = $3; if ($7 > q[k]) q[k] = $7; if ($11 > c[k]) c[k] = $11 }
      END { for (k = 1; k <= 10; ++k)
              printf "| %d | %s | %.3g | %.3g | %.3g | %.2f |\n", g, e[k], l[k], q[k], c[k], c[k] / q[k] }'
  )
done

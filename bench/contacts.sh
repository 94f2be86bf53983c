#!/usr/bin/env bash
# The cost of intracranial contacts (surflead -i) beside a leadfield of
# electrodes and MEG channels: the three-shell spheres of grade 4 (linear,
# 7686 nodes, -o 3), 8196 sources (free orientation), 128 electrodes, 306
# one-point MEG channels and 200 contacts spread over the three regions;
# surflead without and with -i, alternating, REPS runs of each (default 2).
#
#   [REPS=n] bench/contacts.sh BUILD_DIR
#
# Builds nothing: BUILD_DIR must hold spheregen and surflead. Prints the
# wall time of every run and the ratio of the medians.
set -euo pipefail

. "$(dirname "$0")/common.sh"
require_build_dir "$0" $# "${1:-}" spheregen surflead
reps=${REPS:-2}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/spheregen" -g 4 shells >/dev/null

# Points on a Fibonacci spiral of the given radius: "k x y z" lines.
spiral() {  # count, radius, first index, offset angle
  awk -v n="$1" -v r="$2" -v first="$3" -v off="$4" 'BEGIN {
    g = 3.14159265358979 * (3 - sqrt(5))
    for (k = 0; k < n; ++k) {
      z = 1 - (2 * k + 1) / n; s = sqrt(1 - z * z)
      printf "%d %.9g %.9g %.9g\n", first + k, r * s * cos(g * k + off), r * s * sin(g * k + off), r * z
    }
  }'
}

{ echo 8196
  awk 'BEGIN {
    g = 3.14159265358979 * (3 - sqrt(5)); n = 8196
    for (k = 0; k < n; ++k) {
      z = 1 - (2 * k + 1) / n; s = sqrt(1 - z * z); r = 0.8 * (0.2 + 0.8 * ((k * 37) % 101) / 100)
      printf "%d %.9g %.9g %.9g\n", k + 1, r * s * cos(g * k), r * s * sin(g * k), r * z
    }
  }'
} > sources.txt
{ echo 128; spiral 128 1.0 1 0.0; } > electrodes.txt
{ echo 306
  spiral 306 1.1 1 0.5 | awk '{
    n = sqrt($2 * $2 + $3 * $3 + $4 * $4)
    printf "%d MAG%d 1\n%s %s %s %.9g %.9g %.9g 1\n", $1, $1, $2, $3, $4, $2 / n, $3 / n, $4 / n
  }'
} > coils.txt
{ echo 200; spiral 40 0.96 1 0.7; spiral 40 0.895 41 1.3; spiral 60 0.8 81 1.9; spiral 60 0.5 141 2.3; } \
  > contacts.txt

run() {  # label, extra arguments...
  local label=$1; shift
  local start end
  start=$(date +%s.%N)
  "$build/surflead" -o 3 "$@" -e electrodes.txt -c coils.txt -p out shells sources.txt \
    1=1.0 2=0.0125 3=1.0 > run.out 2> run.err
  end=$(date +%s.%N)
  [ "$label" = with ] && cp run.out with.out
  awk -v l="$label" -v s="$start" -v e="$end" 'BEGIN { printf "%s %.2f\n", l, e - s }' | tee -a times
}

for ((k = 0; k < reps; ++k)); do
  run without
  run with -i contacts.txt
done
median() {  # label
  awk -v l="$1" '$1 == l { print $2 }' times | sort -g |
    awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
awk -v a="$(median without)" -v b="$(median with)" 'BEGIN {
  printf "median without -i %.2f s, with -i %.2f s: contacts add %.1f %%\n", a, b, 100 * (b / a - 1)
}'

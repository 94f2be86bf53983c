#!/usr/bin/env bash
# The time from the factorization to the first source against the LU:
# surflead -o 3 on the leadfield inputs of bench/peers -l on the linear
# spheres of grade 4 (7686 nodes; 8196 sources, 128 electrodes, 306
# channels), 8 threads, two builds in alternating runs. From the timing
# report: the LU of the coefficient matrix ("Factorize Coefficient
# Matrix"), the weight rows (the electrodes' and the channels' rows,
# "Weight Rows") and the transfer rows (the solves through the transposed
# systems, "Transfer Rows").
#
#   bench/lead_phases.sh BUILD_A BUILD_B [RUNS]
#
# Builds nothing: each build folder must hold spheregen and surflead (the
# weight rows' and transfer rows' timers are 0 in a build without them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_A BUILD_B [RUNS]" >&2
  exit 1
fi
require_build_dir "$0" 1 "$1" spheregen surflead
first=$build
require_build_dir "$0" 1 "$2" spheregen surflead
second=$build
runs=${3:-3}
threads=8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$first/spheregen" -g 4 -r 0.09,0.0828,0.0783 shells >/dev/null
write_lead_inputs /usr/bin/python3 "$root" 0.12

one_run() {  # label, build folder
  OMP_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads /usr/bin/time -f "%e" -o run.time \
    "$2/surflead" -o 3 -e electrodes.txt -c vectorview.coils -p out shells sources.txt \
    1=1.0 2=0.0125 3=1.0 > run.out
  report_totals run.out > run.totals
  awk -v label="$1" -v wall="$(cat run.time)" \
      -v lu="$(timer run.totals "Factorize Coefficient Matrix")" \
      -v rows="$(timer run.totals "Weight Rows")" \
      -v transfer="$(timer run.totals "Transfer Rows")" 'BEGIN {
    printf "%-8s wall %6.2f s  LU %6.3f s  weight rows %6.3f s  transfer rows %6.3f s  (rows + transfer) / LU %.2f\n",
           label, wall, lu, rows, transfer, (rows + transfer) / lu
  }'
}

for ((run = 1; run <= runs; ++run)); do
  one_run A "$first"
  one_run B "$second"
done

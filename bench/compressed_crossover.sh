#!/usr/bin/env bash
# Where the compressed coefficient matrix overtakes the dense one: surflead
# -M dense and -M compressed in alternating runs on the leadfield inputs of
# bench/peers -l (8196 sources, 128 electrodes, 306 channels) on the linear
# spheres of the given grade, 8 threads. Prints the wall time and the peak
# resident memory (GNU time) of each run and the timers of the matrix
# (fill or compressed assembly), its factorization and the transfer rows.
#
#   bench/compressed_crossover.sh BUILD GRADE [RUNS [FORMS]]
#
# FORMS: the -M values of each run (default "dense compressed"), e.g.
# compressed alone where the dense matrix would not fit beside other jobs.
# Builds nothing: the build folder must hold spheregen and surflead. The
# dense matrix takes 8 N^2 bytes (grade 5: 7.5 GB): check the free memory.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  echo "usage: $0 BUILD GRADE [RUNS [FORMS]]" >&2
  exit 1
fi
require_build_dir "$0" 1 "$1" spheregen surflead
grade=$2
runs=${3:-1}
forms=${4:-dense compressed}
threads=8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/spheregen" -g "$grade" -r 0.09,0.0828,0.0783 shells >/dev/null
write_lead_inputs /usr/bin/python3 "$root" 0.12

one_run() {  # matrix form
  OMP_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads /usr/bin/time -f "%e %M" -o run.time \
    "$build/surflead" -M "$1" -e electrodes.txt -c vectorview.coils -p out shells sources.txt \
    1=1.0 2=0.0125 3=1.0 > run.out
  report_totals run.out > run.totals
  read -r wall peak < run.time
  awk -v form="$1" -v wall="$wall" -v peak="$peak" \
      -v fill="$(timer run.totals "Compute Coefficient Matrix")" \
      -v lu="$(timer run.totals "Factorize Coefficient Matrix")" \
      -v transfer="$(timer run.totals "Transfer Rows")" 'BEGIN {
    printf "%-10s wall %7.1f s  peak %6.0f MB  matrix %7.1f s  factorization %7.1f s  transfer rows %7.1f s\n",
           form, wall, peak / 1024, fill, lu, transfer
  }'
}

for ((run = 1; run <= runs; ++run)); do
  for form in $forms; do one_run "$form"; done
done
